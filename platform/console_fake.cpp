// The recording console for tests; see console_fake.h.
#include "platform/console_fake.h"

#include <cstdlib>

namespace txl::platform {

void FakeConsole::MoveTo(int row, int column) {
  row_ = row < 0 ? 0 : row >= kConsoleRows ? kConsoleRows - 1 : row;
  column_ = column < 0 ? 0 : column >= kConsoleColumns ? kConsoleColumns - 1 : column;
}

void FakeConsole::Write(const std::uint8_t* chars, std::size_t count) {
  ++write_calls_;
  for (std::size_t i = 0; i < count && row_ < kConsoleRows; ++i) {
    cells_[row_][column_] = Cell{chars[i], attribute_};
    ++cells_written_;
    if (++column_ == kConsoleColumns) {
      column_ = 0;
      ++row_;
    }
  }
  if (row_ >= kConsoleRows) {
    row_ = kConsoleRows - 1;
    column_ = kConsoleColumns - 1;
  }
}

void FakeConsole::ClearToEndOfRow() {
  ++write_calls_;
  for (int c = column_; c < kConsoleColumns; ++c) {
    cells_[row_][c] = Cell{' ', attribute_};
    ++cells_written_;
  }
}

void FakeConsole::ClearToEndOfScreen() {
  ClearToEndOfRow();
  for (int r = row_ + 1; r < kConsoleRows; ++r)
    for (auto& cell : cells_[r]) {
      cell = Cell{' ', attribute_};
      ++cells_written_;
    }
}

InputEvent FakeConsole::ReadInput(int timeout_ms, RawKey& key) {
  if (script_.empty()) {
    if (timeout_ms >= 0) return InputEvent::kNone;
    if (++starved_ > 10000) std::abort();
    key = RawKey{27, 0};
    return InputEvent::kKey;
  }
  key = script_.front();
  script_.pop_front();
  if (key == RawKey{0xFF, 0xFF}) return InputEvent::kResize;
  return InputEvent::kKey;
}

void FakeConsole::Type(const std::string& text) {
  for (char c : text) script_.push_back(RawKey{static_cast<std::uint8_t>(c), 0});
}

void FakeConsole::PressExtended(std::uint8_t second) {
  script_.push_back(
      RawKey{second >= scan::kF1 && second <= scan::kF10 ? kExtendedPrefix : kExtendedPrefixE0, second});
}

std::string FakeConsole::Row(int row) const { return Text(row, 0, kConsoleColumns); }

std::string FakeConsole::Text(int row, int column, int count) const {
  std::string text;
  for (int c = column; c < column + count && c < kConsoleColumns; ++c)
    text += static_cast<char>(cells_[row][c].character);
  return text;
}

}  // namespace txl::platform
