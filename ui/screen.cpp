// Screen image, windows and keyboard.
//
// The image is the truth: every drawing call first updates it and sends the
// console only cells that changed, so drawing the same text twice writes
// nothing.  The console is 80 columns wide; image columns 81 to 132 are
// kept but never sent.  Console output goes through three helpers that
// track the position and attribute: MoveConsole, SetConsoleAttribute and
// WriteRun.
#include "ui/screen.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace txl::ui {

struct Window {
  Window* next = nullptr;
  Window* previous = nullptr;
  int bottom = 0, left = 0, top = 0, right = 0;  // 0-based, clamped
  std::unique_ptr<std::uint8_t[]> saved;         // characters, then codes
};

namespace {

int ClampRow(int row) { return (row < 1 ? 1 : row > kScreenRows ? kScreenRows : row) - 1; }
int ClampColumn(int column) { return (column < 1 ? 1 : column > kImageColumns ? kImageColumns : column) - 1; }

}  // namespace

void Screen::MoveConsole(int row, int column) {
  row_ = row;
  column_ = column;
  if (console_ != nullptr) console_->MoveTo(row, column < kVisibleColumns ? column : kVisibleColumns - 1);
}

void Screen::SetConsoleAttribute(std::uint8_t attribute) {
  attribute_ = attribute;
  if (console_ != nullptr) console_->SetAttribute(attribute);
}

// Writes the cells of image row `row` from `column` for `count` cells onto
// the console, cut at the visible edge.
void Screen::WriteRun(int row, int column, int count) {
  const int visible = column + count > kVisibleColumns ? kVisibleColumns - column : count;
  if (visible > 0 && console_ != nullptr) {
    MoveConsole(row, column);
    console_->Write(&chars_[row * kImageColumns + column], static_cast<std::size_t>(visible));
  }
  column_ = column + count;
  if (column_ >= kVisibleColumns) {
    column_ = 0;
    row_ = row_ + 1 < kScreenRows ? row_ + 1 : row_;
  }
}

void Screen::ResetState() {
  std::memset(chars_, ' ', sizeof chars_);
  std::memset(codes_, 0, sizeof codes_);
  while (first_window_ != nullptr) {
    Window* w = first_window_;
    first_window_ = w->next;
    delete w;
  }
  last_window_ = nullptr;
  hot_keys_.clear();
  queue_count_ = queue_write_ = queue_read_ = 0;
  insert_mode_ = true;
  cursor_visible_ = false;
  dirty_ = false;
  row_ = column_ = 0;
  attribute_ = kNormalAttribute;
  spinner_ = 0;
  errors_ = ErrorSettings{};
}

void Screen::StartConsole() {
  SetConsoleAttribute(kNormalAttribute);
  console_->ShowCursor(false);
  MoveConsole(0, 0);
  console_->ClearToEndOfScreen();
  console_->Flush();
}

int KeyCodeOf(platform::RawKey raw) {
  namespace scan = platform::scan;
  if (!raw.extended()) {
    switch (raw.code) {
      case 1:
        return key::kHome;  // Ctrl-A
      case 4:
        return key::kDeleteToEnd;  // Ctrl-D
      case 6:
        return key::kWordRight;  // Ctrl-F
      case 7:
        return key::kEnd;  // Ctrl-G
      case 8:
        return key::kBackspace;  // Ctrl-H, Backspace
      case 18:
        return key::kWordLeft;  // Ctrl-R
      case 21:
        return key::kDeleteToStart;  // Ctrl-U
      case 22:
        return key::kDel;  // Ctrl-V
      case 25:
        return key::kDeleteField;  // Ctrl-Y
      default:
        return raw.code;
    }
  }
  if (raw.second >= scan::kF1 && raw.second <= scan::kF10) return key::kF1 + (raw.second - scan::kF1);
  switch (raw.second) {
    case scan::kHome:
      return key::kHome;
    case scan::kUp:
      return key::kUp;
    case scan::kPageUp:
      return key::kPageUp;
    case scan::kLeft:
      return key::kLeft;
    case scan::kRight:
      return key::kRight;
    case scan::kEnd:
      return key::kEnd;
    case scan::kDown:
      return key::kDown;
    case scan::kPageDown:
      return key::kPageDown;
    case scan::kIns:
      return -1;
    case scan::kDel:
      return key::kDel;
    case 8:
      return key::kDelChar;
    default:
      return 0;
  }
}

// ---- Life cycle ---------------------------------------------------------

Screen::Screen() { ResetState(); }

// The open window records are freed; the terminal, when taken, is given back.
Screen::~Screen() { ResetState(); }

void Screen::InitScreen() {
  terminal_.reset();
  terminal_ = platform::OpenUserConsole();
  console_ = terminal_.get();
  ResetState();
  StartConsole();
}

void Screen::InitScreen(platform::Console& console) {
  terminal_.reset();
  console_ = &console;
  ResetState();
  StartConsole();
}

void Screen::RestoreScreen() {
  ResetState();
  if (console_ != nullptr) {
    console_->ShowCursor(true);
    console_->Flush();
  }
  terminal_.reset();  // gives the terminal back
  console_ = nullptr;
}

void Screen::SuspendScreen() {
  if (console_ == nullptr) return;
  console_->Flush();
  console_->Suspend();
}

void Screen::ResumeScreen() {
  if (console_ == nullptr) return;
  console_->Resume();
  MarkScreenDirty();
}

// ---- Drawing ------------------------------------------------------------

void Screen::PutText(std::string_view text, int row, int column, int width, char fill, std::uint32_t flags) {
  if (dirty_) RepaintScreen();
  row = ClampRow(row);
  column = ClampColumn(column);

  std::uint8_t line[kImageColumns];
  int length = static_cast<int>(text.size() < kImageColumns ? text.size() : kImageColumns);
  std::memcpy(line, text.data(), static_cast<std::size_t>(length));
  if (flags & display::kBeep) Beep();
  if (flags & display::kUpperCase)
    for (int i = 0; i < length; ++i)
      if (line[i] >= 'a' && line[i] <= 'z') line[i] = static_cast<std::uint8_t>(line[i] - 'a' + 'A');

  if (width <= 0) width = length;
  if (width > kImageColumns) width = kImageColumns;
  if (length > width) length = width;
  if (length < width) {
    int pad = 0;
    if (flags & display::kJustifyMask) {
      pad = width - length;
      if (flags & display::kCentre) pad /= 2;
      std::memmove(line + pad, line, static_cast<std::size_t>(length));
      std::memset(line, static_cast<unsigned char>(fill), static_cast<std::size_t>(pad));
    }
    std::memset(line + pad + length, static_cast<unsigned char>(fill),
                static_cast<std::size_t>(width - pad - length));
  }
  if (column + width > kImageColumns) width = kImageColumns - column;

  const auto code = static_cast<std::uint8_t>(flags & display::kCodeMask);
  const int base = row * kImageColumns + column;
  auto same = [&](int i) { return chars_[base + i] == line[i] && codes_[base + i] == code; };
  bool attribute_set = false;
  int i = 0;
  while (i < width) {
    while (i < width && same(i)) ++i;
    if (i >= width) break;
    const int start = i;
    int end;
    for (;;) {
      while (i < width && !same(i)) {
        chars_[base + i] = line[i];
        codes_[base + i] = code;
        ++i;
      }
      end = i;
      while (i < width && same(i)) ++i;
      // A short unchanged gap is rewritten with the changes on both sides.
      if (i >= width || i - end > 5) break;
    }
    if (!attribute_set) {
      SetConsoleAttribute(kAttributeOfCode[code]);
      attribute_set = true;
    }
    WriteRun(row, column + start, end - start);
  }
  if (attribute_set) SetConsoleAttribute(kNormalAttribute);
}

void Screen::PutTextF(const char* format, int row, int column, int width, char fill, std::uint32_t flags,
                      ...) {
  char text[136];
  va_list arguments;
  va_start(arguments, flags);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  PutText(text, row, column, width, fill, flags);
}

void Screen::ShowLabels(const Label* table) {
  for (const Label* label = table; label->text != nullptr; ++label)
    PutText(label->text, label->row, label->column, 0, ' ', label->flags);
}

void Screen::ClearAndShowLabels(const Label* table) {
  if (table->text != nullptr) ClearScreenFrom(table->row, 1);
  ShowLabels(table);
}

void Screen::ClearRowFrom(int row, int column) {
  row = ClampRow(row);
  column = ClampColumn(column);
  const int base = row * kImageColumns;
  std::memset(chars_ + base + column, ' ', static_cast<std::size_t>(kImageColumns - column));
  std::memset(codes_ + base + column, 0, static_cast<std::size_t>(kImageColumns - column));
  MoveConsole(row, column);
  if (column < kVisibleColumns && console_ != nullptr) {
    SetConsoleAttribute(kNormalAttribute);
    console_->ClearToEndOfRow();
  }
}

void Screen::ClearScreenFrom(int row, int column) {
  row = ClampRow(row);
  column = ClampColumn(column);
  const int start = row * kImageColumns + column;
  std::memset(chars_ + start, ' ', static_cast<std::size_t>(kImageCells - start));
  std::memset(codes_ + start, 0, static_cast<std::size_t>(kImageCells - start));
  if (console_ == nullptr) return;
  if (column >= kVisibleColumns) {  // the rest of this row is not shown
    if (row + 1 >= kScreenRows) return;
    ++row;
    column = 0;
  }
  MoveConsole(row, column);
  SetConsoleAttribute(kNormalAttribute);
  console_->ClearToEndOfScreen();
}

void Screen::DrawFrame(int top, int left, int bottom, int right, bool framed) {
  const int w = right - left;
  if (w < 0 || bottom < top) return;
  std::string line(static_cast<std::size_t>(w + 1), ' ');
  for (int row = top; row <= bottom; ++row) {
    if (framed) {
      const bool edge = row == top || row == bottom;
      std::fill(line.begin(), line.end(), edge ? box::kHorizontal : ' ');
      line.front() = row == top ? box::kTopLeft : row == bottom ? box::kBottomLeft : box::kVertical;
      if (w > 0)
        line.back() = row == top ? box::kTopRight : row == bottom ? box::kBottomRight : box::kVertical;
    }
    PutText(line, row, left, w + 1, ' ', display::kNormal);
  }
}

Window* Screen::OpenWindow(int top, int left, int bottom, int right, const char* title) {
  const int t = ClampRow(top), b = ClampRow(bottom);
  const int l = ClampColumn(left), r = ClampColumn(right);
  if (b < t || r < l) return nullptr;
  const int rows = b - t + 1, columns = r - l + 1;
  auto* window = new (std::nothrow) Window;
  if (window == nullptr) return nullptr;
  window->saved.reset(new (std::nothrow) std::uint8_t[2 * static_cast<std::size_t>(rows * columns)]);
  if (!window->saved) {
    delete window;
    return nullptr;
  }
  window->top = t;
  window->left = l;
  window->bottom = b;
  window->right = r;
  window->previous = last_window_;
  if (last_window_ != nullptr) {
    last_window_->next = window;
  } else {
    first_window_ = window;
  }
  last_window_ = window;
  std::uint8_t* chars = window->saved.get();
  std::uint8_t* codes = chars + rows * columns;
  for (int y = 0; y < rows; ++y) {
    std::memcpy(chars + y * columns, chars_ + (t + y) * kImageColumns + l, static_cast<std::size_t>(columns));
    std::memcpy(codes + y * columns, codes_ + (t + y) * kImageColumns + l, static_cast<std::size_t>(columns));
  }
  DrawFrame(t + 1, l + 1, b + 1, r + 1, true);
  if (title != nullptr && *title != '\0') {
    const int length = static_cast<int>(std::strlen(title));
    PutText(title, t + 1, (l + 1 + r + 1 - length + 1) / 2, 0, ' ', display::kCentre | display::kInverse);
  }
  return window;
}

void Screen::CloseWindow(Window*& handle) {
  Window* window = handle;
  if (window == nullptr) return;
  handle = nullptr;
  if (window->previous != nullptr) {
    window->previous->next = window->next;
  } else {
    first_window_ = window->next;
  }
  if (window->next != nullptr) {
    window->next->previous = window->previous;
  } else {
    last_window_ = window->previous;
  }
  const int rows = window->bottom - window->top + 1, columns = window->right - window->left + 1;
  const std::uint8_t* chars = window->saved.get();
  const std::uint8_t* codes = chars + rows * columns;
  for (int y = 0; y < rows; ++y) {
    const int row = window->top + y;
    const int base = row * kImageColumns + window->left;
    int x = 0;
    while (x < columns) {
      const int s = y * columns + x;
      if (chars_[base + x] == chars[s] && codes_[base + x] == codes[s]) {
        ++x;
        continue;
      }
      const std::uint8_t code = codes[s];
      const int start = x;
      while (x < columns && codes[y * columns + x] == code &&
             (chars_[base + x] != chars[y * columns + x] || codes_[base + x] != code)) {
        chars_[base + x] = chars[y * columns + x];
        codes_[base + x] = code;
        ++x;
      }
      SetConsoleAttribute(kAttributeOfCode[code & 7]);
      WriteRun(row, window->left + start, x - start);
      SetConsoleAttribute(kNormalAttribute);
    }
  }
  delete window;
}

void Screen::RepaintScreen() {
  dirty_ = false;
  if (console_ == nullptr) return;
  MoveConsole(0, 0);
  SetConsoleAttribute(kNormalAttribute);
  console_->ClearToEndOfScreen();
  HideCursor();
  for (int row = 0; row < kScreenRows; ++row) {
    int column = 0;
    while (column < kVisibleColumns) {
      const int cell = row * kImageColumns + column;
      if (chars_[cell] == ' ' && codes_[cell] == 0) {
        ++column;
        continue;
      }
      const std::uint8_t code = codes_[cell];
      const int start = column;
      while (column < kVisibleColumns && codes_[row * kImageColumns + column] == code &&
             !(chars_[row * kImageColumns + column] == ' ' && code == 0))
        ++column;
      SetConsoleAttribute(kAttributeOfCode[code & 7]);
      WriteRun(row, start, column - start);
    }
  }
  SetConsoleAttribute(kNormalAttribute);
}

std::uint8_t Screen::ScreenChar(int row, int column) const {
  return chars_[ClampRow(row) * kImageColumns + ClampColumn(column)];
}
std::uint8_t Screen::ScreenCode(int row, int column) const {
  return codes_[ClampRow(row) * kImageColumns + ClampColumn(column)];
}

int Screen::BottomRow() const {
  return console_ != nullptr && console_->VisibleRows() < platform::kConsoleRows ? kScreenRows - 1
                                                                                 : kScreenRows;
}

void Screen::TurnSpinner(std::chrono::steady_clock::time_point now) {
  static constexpr char kSpinner[] = {'|', '\\', '-', '/'};
  if (spun_at_ != std::chrono::steady_clock::time_point{} && now - spun_at_ < kSpinnerPeriod) return;
  spun_at_ = now;
  PutText(std::string_view(&kSpinner[spinner_], 1), kSpinnerRow, kSpinnerColumn, 1, ' ', display::kNormal);
  spinner_ = (spinner_ + 1) % 4;
  if (console_ != nullptr) console_->Flush();
}

// ---- Cursor -------------------------------------------------------------

void Screen::ShowCursor() {
  cursor_visible_ = true;
  if (console_ == nullptr) return;
  console_->SetCursorShape(insert_mode_ ? platform::Console::CursorShape::kUnderline
                                        : platform::Console::CursorShape::kBlock);
  console_->ShowCursor(true);
}

void Screen::HideCursor() {
  cursor_visible_ = false;
  if (console_ != nullptr) console_->ShowCursor(false);
}

void Screen::Beep() {
  if (console_ != nullptr) console_->Beep();
}

// ---- Keyboard -----------------------------------------------------------

// The next key queued by PushKeys, or 0 when none is.
int Screen::QueuedKey() {
  if (queue_count_ == 0) return 0;
  queue_read_ = (queue_read_ + 1) % kQueueSize;
  --queue_count_;
  return queue_[queue_read_];
}

// The next key code typed at the console, waiting up to `wait_ms` (-1: as
// long as it takes); 0 when none came.  Ins toggles the insert mode and a
// resize repaints the screen on the way.
int Screen::ConsoleKey(int wait_ms) {
  for (;;) {
    if (cursor_visible_) MoveConsole(row_, column_);
    platform::RawKey raw;
    const platform::InputEvent event = console_->ReadInput(wait_ms, raw);
    if (event == platform::InputEvent::kResize) {
      RepaintScreen();
      continue;
    }
    if (event != platform::InputEvent::kKey) {
      if (wait_ms >= 0) return 0;
      continue;
    }
    const int code = KeyCodeOf(raw);
    if (code == -1) {
      insert_mode_ = !insert_mode_;
      if (cursor_visible_) ShowCursor();
      continue;
    }
    if (code != 0) return code;
  }
}

int Screen::ReadKeyCode() {
  if (dirty_) RepaintScreen();
  if (const int queued = QueuedKey(); queued != 0) return queued;
  if (console_ == nullptr) return key::kEsc;
  return ConsoleKey(-1);
}

bool Screen::RunHotKey(int key_code, int position) {
  for (auto node = hot_keys_.begin(); node != hot_keys_.end(); ++node) {
    if (node->key_code != key_code || node->busy) continue;
    node->busy = true;
    const HotKey* self = &*node;
    const HotKeyHandler handler = node->handler;
    handler(*this, key_code, position, node->context);
    // The handler may have removed hot keys (even its own); find the node
    // again by identity rather than through the iterator.
    for (auto& other : hot_keys_)
      if (&other == self) other.busy = false;
    return true;
  }
  return false;
}

int Screen::GetKey() {
  for (;;) {
    const int code = ReadKeyCode();
    if (!RunHotKey(code, -1)) return code;
  }
}

int Screen::PollKey() {
  for (;;) {
    if (dirty_) RepaintScreen();
    int code = QueuedKey();
    if (code == 0) {
      if (console_ == nullptr) return 0;
      code = ConsoleKey(0);
      if (code == 0) return 0;
    }
    if (!RunHotKey(code, -1)) return code;
  }
}

void Screen::PushKeys(const char* keys) {
  for (const char* k = keys; *k != '\0'; ++k) {
    if (queue_count_ >= kQueueSize) {
      Beep();
      return;
    }
    queue_write_ = (queue_write_ + 1) % kQueueSize;
    queue_[queue_write_] = static_cast<std::uint8_t>(*k);
    ++queue_count_;
  }
}

void Screen::UngetKey(int key) {
  if (queue_count_ >= kQueueSize) {
    Beep();
    return;
  }
  queue_[queue_read_] = static_cast<std::uint8_t>(key);
  queue_read_ = (queue_read_ + kQueueSize - 1) % kQueueSize;
  ++queue_count_;
}

HotKey* Screen::AddHotKey(int key_code, HotKeyHandler handler, void* context) {
  hot_keys_.push_back(HotKey{key_code, handler, context, false});
  return &hot_keys_.back();
}

void Screen::RemoveHotKey(int key_code) {
  for (auto node = hot_keys_.rbegin(); node != hot_keys_.rend(); ++node) {
    if (node->key_code == key_code) {
      hot_keys_.erase(std::next(node).base());
      return;
    }
  }
}

bool Screen::ReadRawKey(platform::RawKey& raw, int timeout_ms) {
  if (dirty_) RepaintScreen();
  if (console_ == nullptr) return false;
  for (;;) {
    const platform::InputEvent event = console_->ReadInput(timeout_ms, raw);
    if (event == platform::InputEvent::kKey) return true;
    if (event == platform::InputEvent::kNone) return false;
    RepaintScreen();
  }
}

void Screen::SetSignalKeysAsCharacters(bool on) {
  if (console_ != nullptr) console_->SetSignalKeysAsCharacters(on);
}

// ---- Character sets -----------------------------------------------------

void MakeCharSet(const char* spec, CharSet& set) {
  std::memset(set.words, 0, sizeof set.words);
  auto add = [&set](unsigned c) {
    set.words[c >> 4] = static_cast<std::uint16_t>(set.words[c >> 4] | (1u << (c & 15)));
  };
  const auto* s = reinterpret_cast<const unsigned char*>(spec);
  if (s[0] == '\0') return;
  add(s[0]);
  for (std::size_t i = 1; s[i] != '\0'; ++i) {
    if (s[i] == '-' && s[i + 1] != '\0' && s[i - 1] <= s[i + 1]) {
      for (unsigned c = s[i - 1]; c <= s[i + 1]; ++c) add(c);
      ++i;  // the upper end is taken
    } else {
      add(s[i]);
    }
  }
}

bool InCharSet(int character, const CharSet& set) {
  const auto c = static_cast<unsigned>(character) & 0xFF;
  return (set.words[c >> 4] >> (c & 15)) & 1;
}

}  // namespace txl::ui
