// A console for tests: it keeps the 80 x 25 cells that a terminal would show
// (character and attribute byte), counts what was written, and plays keys
// from a script.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/console.h"

namespace txl::platform {

class FakeConsole final : public Console {
 public:
  struct Cell {
    std::uint8_t character = ' ';
    std::uint8_t attribute = 0x07;
  };

  void MoveTo(int row, int column) override;
  void SetAttribute(std::uint8_t attribute) override { attribute_ = attribute; }
  void Write(const std::uint8_t* chars, std::size_t count) override;
  void ClearToEndOfRow() override;
  void ClearToEndOfScreen() override;
  void ShowCursor(bool visible) override { cursor_visible_ = visible; }
  void SetCursorShape(CursorShape shape) override { cursor_shape_ = shape; }
  void Beep() override { ++beeps_; }
  void Flush() override {}
  /// Plays the next scripted key.  When the script is used up it answers
  /// ESC (which ends every menu, box and field) and counts the starved read,
  /// so a test that under-scripts fails instead of hanging; after 10000
  /// starved reads it aborts.  A timeout of 0 with an empty script is a poll
  /// and finds nothing.
  InputEvent ReadInput(int timeout_ms, RawKey& key) override;
  void SetSignalKeysAsCharacters(bool on) override { signal_keys_as_chars_ = on; }
  void Suspend() override { suspended_ = true; }
  void Resume() override { suspended_ = false; }

  /// Appends keys to the script: every byte of `text` as a character key.
  void Type(const std::string& text);
  void Press(RawKey key) { script_.push_back(key); }
  /// Appends an extended key by its second code (F1 0x3B, Up 0x48, ...).
  void PressExtended(std::uint8_t second);
  /// Appends a terminal resize notice.
  void Resize() { script_.push_back(RawKey{0xFF, 0xFF}); }
  /// Plays a terminal of `rows` rows (kConsoleRows or one fewer); the cells
  /// of the rows it lacks are still recorded.
  void SetVisibleRows(int rows) { visible_rows_ = rows; }
  int VisibleRows() const override { return visible_rows_; }

  const Cell& At(int row, int column) const { return cells_[row][column]; }
  /// The characters of a row (0-based), as code page 437 bytes.
  std::string Row(int row) const;
  /// `count` characters of a row from a column (both 0-based).
  std::string Text(int row, int column, int count) const;

  int row() const { return row_; }
  int column() const { return column_; }
  std::uint8_t attribute() const { return attribute_; }
  bool cursor_visible() const { return cursor_visible_; }
  CursorShape cursor_shape() const { return cursor_shape_; }
  bool signal_keys_as_chars() const { return signal_keys_as_chars_; }
  bool suspended() const { return suspended_; }
  int beeps() const { return beeps_; }
  /// Characters written and cells cleared since the start or ResetCounts.
  long cells_written() const { return cells_written_; }
  long write_calls() const { return write_calls_; }
  int starved_reads() const { return starved_; }
  std::size_t keys_left() const { return script_.size(); }
  void ResetCounts() {
    cells_written_ = write_calls_ = 0;
    beeps_ = 0;
  }

 private:
  Cell cells_[kConsoleRows][kConsoleColumns];
  int row_ = 0, column_ = 0;
  std::uint8_t attribute_ = 0x07;
  bool cursor_visible_ = true;
  CursorShape cursor_shape_ = CursorShape::kUnderline;
  bool signal_keys_as_chars_ = false;
  bool suspended_ = false;
  int beeps_ = 0;
  int visible_rows_ = kConsoleRows;
  long cells_written_ = 0;
  long write_calls_ = 0;
  int starved_ = 0;
  std::deque<RawKey> script_;
};

}  // namespace txl::platform
