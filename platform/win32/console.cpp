// The console on Windows, over the Win32 console API: cells are written with
// WriteConsoleOutputCharacterW and FillConsoleOutputAttribute at buffer
// positions (the PC attribute byte is the console's own), keys are read as
// console input events and mapped by KeyFromConsoleEvent.
//
// The events are read by a thread of their own, blocked in
// ReadConsoleInputW while the console is taken, into a queue that
// ReadInput waits on with its time limit: a console on a terminal under
// wine takes input from the terminal only for a pending read, so waiting on
// the input handle would never see a key.  Giving the console back (for an
// editor) stops the thread with an event of its own written into the
// input, so that it reads none of the keys meant for the other program.
//
// Taking the console saves its modes, its screen-buffer information, the
// cursor and the whole buffer's cells, then sets an 80 x 25 buffer and
// window (80 x 24 where the screen has no room for 25 rows).  The saved
// state is written back by the destructor, at exit() and from the Ctrl
// handler (Ctrl-C, Ctrl-Break, closing the window), after which the default
// handler ends the process.  Where the console keeps its size (wine on a
// terminal, a window the user made smaller), the cells are drawn relative
// to the visible window's top-left corner.
#include "platform/console.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/console_cp437.h"
#include "platform/win32/console_keys.h"

namespace txl::platform {

namespace {

class Win32Console;

// The one console taken, for the Ctrl handler (another thread) and exit().
std::atomic<Win32Console*> g_active{nullptr};

class Win32Console final : public Console {
 public:
  Win32Console();
  ~Win32Console() override;
  Win32Console(const Win32Console&) = delete;
  Win32Console& operator=(const Win32Console&) = delete;

  void MoveTo(int row, int column) override {
    row_ = row;
    column_ = column;
  }
  void SetAttribute(std::uint8_t attribute) override { attribute_ = attribute; }
  void Write(const std::uint8_t* chars, std::size_t count) override;
  void ClearToEndOfRow() override { Fill(row_, column_, kConsoleColumns - column_); }
  void ClearToEndOfScreen() override;
  void ShowCursor(bool visible) override;
  void SetCursorShape(CursorShape shape) override;
  void Beep() override;
  void Flush() override;
  InputEvent ReadInput(int timeout_ms, RawKey& key) override;
  bool TooSmall() const override { return too_small_; }
  int VisibleRows() const override { return visible_rows_; }
  void SetSignalKeysAsCharacters(bool on) override;
  void Suspend() override {
    StopReader();
    GiveBack();
  }
  void Resume() override {
    Take();
    StartReader();
  }

  // Writes the saved state back once; safe from the Ctrl handler's thread.
  void GiveBack();

 private:
  void Save();
  void Take();
  void StartReader() {
    if (reading_.exchange(true)) return;
    SetEvent(resume_reading_);
  }
  // Stops the reader; false when it did not stop in time.
  bool StopReader();
  void ReadEvents();
  // The next queued input event; false when there is none.
  bool TakeEvent(INPUT_RECORD& record);
  void ApplyInputMode();
  void ApplyCursor();
  void CheckSize();
  // Fills `count` cells from (row, column) with blanks in the attribute.
  void Fill(int row, int column, int count);
  bool Drawable(int row) const { return taken_ && !too_small_ && row >= 0 && row < visible_rows_; }
  COORD At(int row, int column) const {
    return COORD{static_cast<SHORT>(origin_.X + column), static_cast<SHORT>(origin_.Y + row)};
  }

  HANDLE in_;
  HANDLE out_;
  std::mutex state_lock_;  // taking and giving back, against the Ctrl handler
  std::atomic<bool> taken_{false};
  bool saved_ = false;
  DWORD saved_in_mode_ = 0;
  DWORD saved_out_mode_ = 0;
  CONSOLE_SCREEN_BUFFER_INFO saved_info_{};
  CONSOLE_CURSOR_INFO saved_cursor_{};
  std::vector<CHAR_INFO> saved_cells_;
  bool signal_keys_as_chars_ = false;
  bool too_small_ = false;
  int visible_rows_ = kConsoleRows;
  COORD origin_{0, 0};
  int row_ = 0, column_ = 0;
  std::uint8_t attribute_ = 0x17;
  bool cursor_visible_ = false;
  CursorShape cursor_shape_ = CursorShape::kUnderline;
  RawKey repeated_{};
  int repeats_ = 0;  // further presses of repeated_ from one event

  // The reader thread and its queue.
  std::mutex queue_lock_;
  std::deque<INPUT_RECORD> queue_;
  HANDLE queued_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // set while queue_ holds events
  HANDLE resume_reading_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE reader_idle_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::atomic<bool> reading_{false};
  std::atomic<bool> quit_{false};
  std::thread reader_;
};

// The event that tells the reader to stop, written into the console input.
constexpr DWORD kStopReading = 0x54584C53;

bool IsStopEvent(const INPUT_RECORD& record) {
  return record.EventType == MENU_EVENT && record.Event.MenuEvent.dwCommandId == kStopReading;
}

BOOL WINAPI OnControl(DWORD) {
  if (Win32Console* console = g_active.load()) console->GiveBack();
  return FALSE;  // the default handler ends the process
}

void GiveBackAtExit() {
  if (Win32Console* console = g_active.load()) console->GiveBack();
}

// A buffer's cells are read and written in bands of rows small enough for
// the console's transfer limit.
constexpr int kBandCells = 4000;

Win32Console::Win32Console() : in_(GetStdHandle(STD_INPUT_HANDLE)), out_(GetStdHandle(STD_OUTPUT_HANDLE)) {
  Save();
  static const bool hooked = [] {
    std::atexit(GiveBackAtExit);
    return SetConsoleCtrlHandler(OnControl, TRUE) != FALSE;
  }();
  (void)hooked;
  g_active.store(this);
  Take();
  reader_ = std::thread([this] { ReadEvents(); });
  StartReader();
}

Win32Console::~Win32Console() {
  const bool stopped = StopReader();
  GiveBack();
  g_active.store(nullptr);
  if (!stopped) {
    // A reader that did not stop is blocked in a read of a console that no
    // longer answers: the process is ending, so leave it (and its handles).
    reader_.detach();
    return;
  }
  quit_ = true;
  SetEvent(resume_reading_);
  reader_.join();
  CloseHandle(queued_);
  CloseHandle(resume_reading_);
  CloseHandle(reader_idle_);
}

void Win32Console::ReadEvents() {
  for (;;) {
    WaitForSingleObject(resume_reading_, INFINITE);
    if (quit_) return;
    // One event a read, so that none after the stop event is taken.
    INPUT_RECORD record;
    DWORD count = 0;
    while (ReadConsoleInputW(in_, &record, 1, &count)) {
      if (count == 0) continue;
      if (IsStopEvent(record)) break;
      std::lock_guard lock(queue_lock_);
      queue_.push_back(record);
      SetEvent(queued_);
    }
    SetEvent(reader_idle_);
  }
}

bool Win32Console::StopReader() {
  if (!reading_.exchange(false)) return true;
  INPUT_RECORD stop{};
  stop.EventType = MENU_EVENT;
  stop.Event.MenuEvent.dwCommandId = kStopReading;
  DWORD written = 0;
  // The reader is blocked in its read (or about to be): the event ends it.
  return WriteConsoleInputW(in_, &stop, 1, &written) && written == 1 &&
         WaitForSingleObject(reader_idle_, 2000) == WAIT_OBJECT_0;
}

bool Win32Console::TakeEvent(INPUT_RECORD& record) {
  std::lock_guard lock(queue_lock_);
  if (queue_.empty()) return false;
  record = queue_.front();
  queue_.pop_front();
  if (queue_.empty()) ResetEvent(queued_);
  return true;
}

void Win32Console::Save() {
  GetConsoleMode(in_, &saved_in_mode_);
  GetConsoleMode(out_, &saved_out_mode_);
  GetConsoleCursorInfo(out_, &saved_cursor_);
  if (!GetConsoleScreenBufferInfo(out_, &saved_info_)) return;
  saved_ = true;
  const COORD size = saved_info_.dwSize;
  if (size.X <= 0 || size.Y <= 0) return;
  saved_cells_.resize(static_cast<std::size_t>(size.X) * static_cast<std::size_t>(size.Y));
  const SHORT band = static_cast<SHORT>(std::max(1, kBandCells / size.X));
  for (SHORT top = 0; top < size.Y; top = static_cast<SHORT>(top + band)) {
    const SHORT rows = std::min<SHORT>(band, static_cast<SHORT>(size.Y - top));
    SMALL_RECT region{0, top, static_cast<SHORT>(size.X - 1), static_cast<SHORT>(top + rows - 1)};
    if (!ReadConsoleOutputW(out_, &saved_cells_[static_cast<std::size_t>(top) * size.X], COORD{size.X, rows},
                            COORD{0, 0}, &region)) {
      saved_cells_.clear();  // the old contents are then not written back
      return;
    }
  }
}

void Win32Console::Take() {
  std::lock_guard lock(state_lock_);
  // A window never outgrows its buffer: shrink the window, size the buffer,
  // then open the window over it.
  const COORD largest = GetLargestConsoleWindowSize(out_);
  const SHORT rows = largest.Y != 0 && largest.Y < kConsoleRows ? kConsoleRows - 1 : kConsoleRows;
  SMALL_RECT corner{0, 0, 0, 0};
  SetConsoleWindowInfo(out_, TRUE, &corner);
  SetConsoleScreenBufferSize(out_, COORD{kConsoleColumns, rows});
  SMALL_RECT window{0, 0, kConsoleColumns - 1, static_cast<SHORT>(rows - 1)};
  SetConsoleWindowInfo(out_, TRUE, &window);
  SetConsoleTextAttribute(out_, 0x17);
  SetConsoleMode(out_, saved_out_mode_ & ~static_cast<DWORD>(ENABLE_WRAP_AT_EOL_OUTPUT));
  taken_ = true;
  ApplyInputMode();
  CheckSize();
  attribute_ = 0x17;
  row_ = column_ = 0;
  ClearToEndOfScreen();
  cursor_visible_ = false;
  ApplyCursor();
}

void Win32Console::GiveBack() {
  std::lock_guard lock(state_lock_);
  if (!taken_) return;
  taken_ = false;
  if (saved_) {
    SetConsoleScreenBufferSize(out_, saved_info_.dwSize);
    SetConsoleWindowInfo(out_, TRUE, &saved_info_.srWindow);
    SetConsoleTextAttribute(out_, saved_info_.wAttributes);
    if (!saved_cells_.empty()) {
      const COORD size = saved_info_.dwSize;
      const SHORT band = static_cast<SHORT>(std::max(1, kBandCells / size.X));
      for (SHORT top = 0; top < size.Y; top = static_cast<SHORT>(top + band)) {
        const SHORT rows = std::min<SHORT>(band, static_cast<SHORT>(size.Y - top));
        SMALL_RECT region{0, top, static_cast<SHORT>(size.X - 1), static_cast<SHORT>(top + rows - 1)};
        WriteConsoleOutputW(out_, &saved_cells_[static_cast<std::size_t>(top) * size.X], COORD{size.X, rows},
                            COORD{0, 0}, &region);
      }
    }
    SetConsoleCursorPosition(out_, saved_info_.dwCursorPosition);
  }
  SetConsoleCursorInfo(out_, &saved_cursor_);
  SetConsoleMode(out_, saved_out_mode_);
  SetConsoleMode(in_, saved_in_mode_);
}

void Win32Console::ApplyInputMode() {
  // Keys one by one, no echo, size changes reported; the mouse and quick
  // edit off, so that a click does not stop the program's output.
  DWORD mode = ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;
  if (!signal_keys_as_chars_) mode |= ENABLE_PROCESSED_INPUT;
  SetConsoleMode(in_, mode);
}

void Win32Console::ApplyCursor() {
  if (!taken_) return;
  CONSOLE_CURSOR_INFO cursor{cursor_shape_ == CursorShape::kBlock ? 100u : 25u,
                             cursor_visible_ ? TRUE : FALSE};
  SetConsoleCursorInfo(out_, &cursor);
}

void Win32Console::CheckSize() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out_, &info)) {
    too_small_ = false;
    visible_rows_ = kConsoleRows;
    origin_ = COORD{0, 0};
    return;
  }
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  origin_ = COORD{info.srWindow.Left, info.srWindow.Top};
  too_small_ = columns < kConsoleColumns || rows < kConsoleRows - 1;
  visible_rows_ = rows < kConsoleRows ? kConsoleRows - 1 : kConsoleRows;
  if (too_small_) {
    wchar_t notice[100];
    const int length = swprintf(
        notice, 100, L"The window is %d x %d; this program needs 80 x 24. Please enlarge it.", columns, rows);
    DWORD done = 0;
    FillConsoleOutputCharacterW(out_, L' ', static_cast<DWORD>(columns * rows), origin_, &done);
    FillConsoleOutputAttribute(out_, 0x07, static_cast<DWORD>(columns * rows), origin_, &done);
    if (length > 0) WriteConsoleOutputCharacterW(out_, notice, static_cast<DWORD>(length), origin_, &done);
  }
}

void Win32Console::Write(const std::uint8_t* chars, std::size_t count) {
  std::wstring text;
  while (count > 0) {
    const std::size_t run = std::min<std::size_t>(count, static_cast<std::size_t>(kConsoleColumns - column_));
    if (Drawable(row_)) {
      text.resize(run);
      for (std::size_t i = 0; i < run; ++i) text[i] = static_cast<wchar_t>(kCp437ToUnicode[chars[i]]);
      DWORD done = 0;
      WriteConsoleOutputCharacterW(out_, text.data(), static_cast<DWORD>(run), At(row_, column_), &done);
      FillConsoleOutputAttribute(out_, attribute_, static_cast<DWORD>(run), At(row_, column_), &done);
    }
    chars += run;
    count -= run;
    column_ += static_cast<int>(run);
    if (column_ >= kConsoleColumns) {
      column_ = 0;
      ++row_;
    }
  }
}

void Win32Console::Fill(int row, int column, int count) {
  if (!Drawable(row) || count <= 0) return;
  DWORD done = 0;
  FillConsoleOutputCharacterW(out_, L' ', static_cast<DWORD>(count), At(row, column), &done);
  FillConsoleOutputAttribute(out_, attribute_, static_cast<DWORD>(count), At(row, column), &done);
}

void Win32Console::ClearToEndOfScreen() {
  Fill(row_, column_, kConsoleColumns - column_);
  for (int row = row_ + 1; row < visible_rows_; ++row) Fill(row, 0, kConsoleColumns);
}

void Win32Console::ShowCursor(bool visible) {
  cursor_visible_ = visible;
  ApplyCursor();
}

void Win32Console::SetCursorShape(CursorShape shape) {
  cursor_shape_ = shape;
  ApplyCursor();
}

void Win32Console::Beep() {
  DWORD done = 0;
  WriteConsoleW(out_, L"\a", 1, &done, nullptr);
}

void Win32Console::Flush() {
  if (cursor_visible_ && Drawable(row_)) SetConsoleCursorPosition(out_, At(row_, column_));
}

InputEvent Win32Console::ReadInput(int timeout_ms, RawKey& key) {
  if (repeats_ > 0) {
    --repeats_;
    key = repeated_;
    return InputEvent::kKey;
  }
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    Flush();
    DWORD wait = INFINITE;
    if (timeout_ms >= 0) {
      const ULONGLONG now = GetTickCount64();
      wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    }
    INPUT_RECORD record;
    if (!TakeEvent(record)) {
      if (WaitForSingleObject(queued_, wait) != WAIT_OBJECT_0) return InputEvent::kNone;
      continue;
    }
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      CheckSize();
      return InputEvent::kResize;
    }
    if (record.EventType == KEY_EVENT && win32::KeyFromConsoleEvent(record.Event.KeyEvent, key)) {
      const WORD count = record.Event.KeyEvent.wRepeatCount;
      if (record.Event.KeyEvent.bKeyDown && count > 1) {
        repeated_ = key;
        repeats_ = count - 1;
      }
      return InputEvent::kKey;
    }
  }
}

void Win32Console::SetSignalKeysAsCharacters(bool on) {
  signal_keys_as_chars_ = on;
  if (taken_) ApplyInputMode();
}

}  // namespace

bool StandardStreamsAreTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) &&
         GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

std::unique_ptr<Console> OpenUserConsole() { return std::make_unique<Win32Console>(); }

}  // namespace txl::platform
