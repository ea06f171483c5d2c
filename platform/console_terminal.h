// The console on the user's terminal: termios raw mode and ECMA-48 escape
// sequences, which every terminal in use speaks (xterm and its kin, tmux,
// screen, the Linux console).
//
// Output is buffered and written when input is read or Flush is called.  The
// back end remembers the terminal's cursor position, attribute and cursor
// visibility, and sends a positioning, colour or cursor sequence only when it
// changes something, so a caller that redraws nothing writes nothing.
//
// Input bytes go through KeyDecoder (key_decoder.h), which turns the escape
// sequences of the different terminals into PC-style raw keys.  A lone ESC
// is told from the start of a sequence by a short wait (kEscapeWaitMs) for
// the next byte.
//
// The terminal is given back (alternate screen left, cursor shown, termios
// restored) by the destructor, at exit() and on SIGINT, SIGTERM, SIGHUP,
// SIGQUIT and SIGABRT (a failed check, an uncaught exception), whose
// default action then runs.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

#include "platform/console.h"
#include "platform/key_decoder.h"

namespace txl::platform {

class TerminalConsole final : public Console {
 public:
  enum class Colours { kAuto, kColour, kMonochrome };

  /// Takes the terminal on `in_fd` / `out_fd`: raw mode, alternate screen,
  /// screen cleared to white on blue.  kAuto picks monochrome when NO_COLOR
  /// is set or TERM is empty, "dumb", "vt100", "vt102", "vt220" or ends in
  /// "-mono"; box characters are drawn as UTF-8 when the locale (LC_ALL,
  /// LC_CTYPE, LANG) names UTF-8, else as ASCII '+', '-', '|'.
  /// When `in_fd` is not a terminal, no termios change is made (benchmarks
  /// and tests write to pipes and pseudo-terminals).
  TerminalConsole(int in_fd, int out_fd, Colours colours = Colours::kAuto);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void MoveTo(int row, int column) override;
  void SetAttribute(std::uint8_t attribute) override;
  void Write(const std::uint8_t* chars, std::size_t count) override;
  void ClearToEndOfRow() override;
  void ClearToEndOfScreen() override;
  void ShowCursor(bool visible) override;
  void SetCursorShape(CursorShape shape) override { cursor_shape_ = shape; }
  void Beep() override;
  void Flush() override;
  InputEvent ReadInput(int timeout_ms, RawKey& key) override;
  bool TooSmall() const override { return too_small_; }
  int VisibleRows() const override { return visible_rows_; }
  void SetSignalKeysAsCharacters(bool on) override;
  void Suspend() override;
  void Resume() override;

  /// Bytes written to the terminal so far (for the output benchmark).
  std::uint64_t bytes_written() const { return bytes_written_; }

 private:
  void Start();
  void Stop();
  void ApplyTermios();
  void CheckSize();
  void ForgetTerminalState();
  void EmitPosition();
  void EmitAttribute();
  void EmitCursor();

  int in_fd_;
  int out_fd_;
  bool is_tty_ = false;
  bool monochrome_ = false;
  bool utf8_ = true;
  bool signal_keys_as_chars_ = false;
  bool started_ = false;
  bool too_small_ = false;
  int visible_rows_ = kConsoleRows;
  termios saved_termios_{};
  std::string out_;
  std::uint64_t bytes_written_ = 0;
  KeyDecoder decoder_;

  // What the program asked for ...
  int row_ = 0, column_ = 0;
  std::uint8_t attribute_ = 0x17;
  bool cursor_visible_ = false;
  CursorShape cursor_shape_ = CursorShape::kUnderline;
  // ... and what the terminal shows (-1: unknown).
  int term_row_ = -1, term_column_ = -1;
  int term_attribute_ = -1;
  int term_cursor_ = -1;
  int term_shape_ = -1;
};

}  // namespace txl::platform
