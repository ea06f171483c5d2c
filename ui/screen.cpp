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
#include <list>
#include <memory>
#include <new>

#include "platform/console_terminal.h"
#include "ui/screen_internal.h"

namespace txl::ui {

struct Window {
  Window* next = nullptr;
  Window* previous = nullptr;
  int bottom = 0, left = 0, top = 0, right = 0;  // 0-based, clamped
  std::unique_ptr<std::uint8_t[]> saved;         // characters, then codes
};

struct HotKey {
  int key_code;
  HotKeyHandler handler;
  void* context;
  bool busy;
};

namespace {

constexpr int kImageCells = kScreenRows * kImageColumns;
constexpr int kQueueSize = 100;

struct ScreenState {
  platform::Console* console = nullptr;
  std::unique_ptr<platform::TerminalConsole> terminal;
  std::uint8_t chars[kImageCells];
  std::uint8_t codes[kImageCells];
  Window* first_window = nullptr;
  Window* last_window = nullptr;
  std::list<HotKey> hot_keys;
  std::uint8_t queue[kQueueSize];
  int queue_count = 0, queue_write = 0, queue_read = 0;
  bool insert_mode = true;
  bool cursor_visible = false;
  bool dirty = false;
  int row = 0, column = 0;  // tracked console position, 0-based
  std::uint8_t attribute = kNormalAttribute;
  int spinner = 0;
  detail::ErrorSettings errors;
};
ScreenState g;

int ClampRow(int row) { return (row < 1 ? 1 : row > kScreenRows ? kScreenRows : row) - 1; }
int ClampColumn(int column) { return (column < 1 ? 1 : column > kImageColumns ? kImageColumns : column) - 1; }

void MoveConsole(int row, int column) {
  g.row = row;
  g.column = column;
  if (g.console != nullptr) g.console->MoveTo(row, column < kVisibleColumns ? column : kVisibleColumns - 1);
}

void SetConsoleAttribute(std::uint8_t attribute) {
  g.attribute = attribute;
  if (g.console != nullptr) g.console->SetAttribute(attribute);
}

// Writes the cells of image row `row` from `column` for `count` cells onto
// the console, cut at the visible edge.
void WriteRun(int row, int column, int count) {
  const int visible = column + count > kVisibleColumns ? kVisibleColumns - column : count;
  if (visible > 0 && g.console != nullptr) {
    MoveConsole(row, column);
    g.console->Write(&g.chars[row * kImageColumns + column], static_cast<std::size_t>(visible));
  }
  g.column = column + count;
  if (g.column >= kVisibleColumns) {
    g.column = 0;
    g.row = g.row + 1 < kScreenRows ? g.row + 1 : g.row;
  }
}

void ResetState() {
  std::memset(g.chars, ' ', sizeof g.chars);
  std::memset(g.codes, 0, sizeof g.codes);
  while (g.first_window != nullptr) {
    Window* w = g.first_window;
    g.first_window = w->next;
    delete w;
  }
  g.last_window = nullptr;
  g.hot_keys.clear();
  g.queue_count = g.queue_write = g.queue_read = 0;
  g.insert_mode = true;
  g.cursor_visible = false;
  g.dirty = false;
  g.row = g.column = 0;
  g.attribute = kNormalAttribute;
  g.spinner = 0;
  g.errors = detail::ErrorSettings{};
}

void StartConsole() {
  SetConsoleAttribute(kNormalAttribute);
  g.console->ShowCursor(false);
  MoveConsole(0, 0);
  g.console->ClearToEndOfScreen();
  g.console->Flush();
}

}  // namespace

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

void InitScreen() {
  g.terminal.reset();
  g.terminal = std::make_unique<platform::TerminalConsole>(0, 1);
  g.console = g.terminal.get();
  ResetState();
  StartConsole();
}

void InitScreen(platform::Console& console) {
  g.terminal.reset();
  g.console = &console;
  ResetState();
  StartConsole();
}

void RestoreScreen() {
  ResetState();
  if (g.console != nullptr) {
    g.console->ShowCursor(true);
    g.console->Flush();
  }
  g.terminal.reset();  // gives the terminal back
  g.console = nullptr;
}

platform::Console* ScreenConsole() { return g.console; }

void SuspendScreen() {
  if (g.console == nullptr) return;
  g.console->Flush();
  g.console->Suspend();
}

void ResumeScreen() {
  if (g.console == nullptr) return;
  g.console->Resume();
  MarkScreenDirty();
}

// ---- Drawing ------------------------------------------------------------

void PutText(std::string_view text, int row, int column, int width, char fill, std::uint32_t flags) {
  if (g.dirty) RepaintScreen();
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
  auto same = [&](int i) { return g.chars[base + i] == line[i] && g.codes[base + i] == code; };
  bool attribute_set = false;
  int i = 0;
  while (i < width) {
    while (i < width && same(i)) ++i;
    if (i >= width) break;
    const int start = i;
    int end;
    for (;;) {
      while (i < width && !same(i)) {
        g.chars[base + i] = line[i];
        g.codes[base + i] = code;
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

void PutTextF(const char* format, int row, int column, int width, char fill, std::uint32_t flags, ...) {
  char text[136];
  va_list arguments;
  va_start(arguments, flags);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  PutText(text, row, column, width, fill, flags);
}

void ShowLabels(const Label* table) {
  for (const Label* label = table; label->text != nullptr; ++label)
    PutText(label->text, label->row, label->column, 0, ' ', label->flags);
}

void ClearAndShowLabels(const Label* table) {
  if (table->text != nullptr) ClearScreenFrom(table->row, 1);
  ShowLabels(table);
}

void ClearRowFrom(int row, int column) {
  row = ClampRow(row);
  column = ClampColumn(column);
  const int base = row * kImageColumns;
  std::memset(g.chars + base + column, ' ', static_cast<std::size_t>(kImageColumns - column));
  std::memset(g.codes + base + column, 0, static_cast<std::size_t>(kImageColumns - column));
  MoveConsole(row, column);
  if (column < kVisibleColumns && g.console != nullptr) {
    SetConsoleAttribute(kNormalAttribute);
    g.console->ClearToEndOfRow();
  }
}

void ClearScreenFrom(int row, int column) {
  row = ClampRow(row);
  column = ClampColumn(column);
  const int start = row * kImageColumns + column;
  std::memset(g.chars + start, ' ', static_cast<std::size_t>(kImageCells - start));
  std::memset(g.codes + start, 0, static_cast<std::size_t>(kImageCells - start));
  if (g.console == nullptr) return;
  if (column >= kVisibleColumns) {  // the rest of this row is not shown
    if (row + 1 >= kScreenRows) return;
    ++row;
    column = 0;
  }
  MoveConsole(row, column);
  SetConsoleAttribute(kNormalAttribute);
  g.console->ClearToEndOfScreen();
}

void DrawFrame(int top, int left, int bottom, int right, bool framed) {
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

Window* OpenWindow(int top, int left, int bottom, int right, const char* title) {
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
  window->previous = g.last_window;
  if (g.last_window != nullptr) {
    g.last_window->next = window;
  } else {
    g.first_window = window;
  }
  g.last_window = window;
  std::uint8_t* chars = window->saved.get();
  std::uint8_t* codes = chars + rows * columns;
  for (int y = 0; y < rows; ++y) {
    std::memcpy(chars + y * columns, g.chars + (t + y) * kImageColumns + l,
                static_cast<std::size_t>(columns));
    std::memcpy(codes + y * columns, g.codes + (t + y) * kImageColumns + l,
                static_cast<std::size_t>(columns));
  }
  DrawFrame(t + 1, l + 1, b + 1, r + 1, true);
  if (title != nullptr && *title != '\0') {
    const int length = static_cast<int>(std::strlen(title));
    PutText(title, t + 1, (l + 1 + r + 1 - length + 1) / 2, 0, ' ', display::kCentre | display::kInverse);
  }
  return window;
}

void CloseWindow(Window*& handle) {
  Window* window = handle;
  if (window == nullptr) return;
  handle = nullptr;
  if (window->previous != nullptr) {
    window->previous->next = window->next;
  } else {
    g.first_window = window->next;
  }
  if (window->next != nullptr) {
    window->next->previous = window->previous;
  } else {
    g.last_window = window->previous;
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
      if (g.chars[base + x] == chars[s] && g.codes[base + x] == codes[s]) {
        ++x;
        continue;
      }
      const std::uint8_t code = codes[s];
      const int start = x;
      while (x < columns && codes[y * columns + x] == code &&
             (g.chars[base + x] != chars[y * columns + x] || g.codes[base + x] != code)) {
        g.chars[base + x] = chars[y * columns + x];
        g.codes[base + x] = code;
        ++x;
      }
      SetConsoleAttribute(kAttributeOfCode[code & 7]);
      WriteRun(row, window->left + start, x - start);
      SetConsoleAttribute(kNormalAttribute);
    }
  }
  delete window;
}

void MarkScreenDirty() { g.dirty = true; }

void RepaintScreen() {
  g.dirty = false;
  if (g.console == nullptr) return;
  MoveConsole(0, 0);
  SetConsoleAttribute(kNormalAttribute);
  g.console->ClearToEndOfScreen();
  HideCursor();
  for (int row = 0; row < kScreenRows; ++row) {
    int column = 0;
    while (column < kVisibleColumns) {
      const int cell = row * kImageColumns + column;
      if (g.chars[cell] == ' ' && g.codes[cell] == 0) {
        ++column;
        continue;
      }
      const std::uint8_t code = g.codes[cell];
      const int start = column;
      while (column < kVisibleColumns && g.codes[row * kImageColumns + column] == code &&
             !(g.chars[row * kImageColumns + column] == ' ' && code == 0))
        ++column;
      SetConsoleAttribute(kAttributeOfCode[code & 7]);
      WriteRun(row, start, column - start);
    }
  }
  SetConsoleAttribute(kNormalAttribute);
}

std::uint8_t ScreenChar(int row, int column) {
  return g.chars[ClampRow(row) * kImageColumns + ClampColumn(column)];
}
std::uint8_t ScreenCode(int row, int column) {
  return g.codes[ClampRow(row) * kImageColumns + ClampColumn(column)];
}

void TurnSpinner() {
  static constexpr char kSpinner[] = {'|', '\\', '-', '/'};
  PutText(std::string_view(&kSpinner[g.spinner], 1), kSpinnerRow, kSpinnerColumn, 1, ' ', display::kNormal);
  g.spinner = (g.spinner + 1) % 4;
  if (g.console != nullptr) g.console->Flush();
}

// ---- Cursor -------------------------------------------------------------

void PositionCursor(int row, int column) { MoveConsole(row, column); }

void ShowCursor() {
  g.cursor_visible = true;
  if (g.console == nullptr) return;
  g.console->SetCursorShape(g.insert_mode ? platform::Console::CursorShape::kUnderline
                                          : platform::Console::CursorShape::kBlock);
  g.console->ShowCursor(true);
}

void HideCursor() {
  g.cursor_visible = false;
  if (g.console != nullptr) g.console->ShowCursor(false);
}

bool CursorVisible() { return g.cursor_visible; }

void Beep() {
  if (g.console != nullptr) g.console->Beep();
}

// ---- Keyboard -----------------------------------------------------------

namespace {

// The next key queued by PushKeys, or 0 when none is.
int QueuedKey() {
  if (g.queue_count == 0) return 0;
  g.queue_read = (g.queue_read + 1) % kQueueSize;
  --g.queue_count;
  return g.queue[g.queue_read];
}

// The next key code typed at the console, waiting up to `wait_ms` (-1: as
// long as it takes); 0 when none came.  Ins toggles the insert mode and a
// resize repaints the screen on the way.
int ConsoleKey(int wait_ms) {
  for (;;) {
    if (g.cursor_visible) MoveConsole(g.row, g.column);
    platform::RawKey raw;
    const platform::InputEvent event = g.console->ReadInput(wait_ms, raw);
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
      g.insert_mode = !g.insert_mode;
      if (g.cursor_visible) ShowCursor();
      continue;
    }
    if (code != 0) return code;
  }
}

}  // namespace

namespace detail {

ErrorSettings& ScreenErrorSettings() { return g.errors; }

int ReadKeyCode() {
  if (g.dirty) RepaintScreen();
  if (const int queued = QueuedKey(); queued != 0) return queued;
  if (g.console == nullptr) return key::kEsc;
  return ConsoleKey(-1);
}

bool RunHotKey(int key_code, int position) {
  for (auto node = g.hot_keys.begin(); node != g.hot_keys.end(); ++node) {
    if (node->key_code != key_code || node->busy) continue;
    node->busy = true;
    const HotKey* self = &*node;
    const HotKeyHandler handler = node->handler;
    handler(key_code, position, node->context);
    // The handler may have removed hot keys (even its own); find the node
    // again by identity rather than through the iterator.
    for (auto& other : g.hot_keys)
      if (&other == self) other.busy = false;
    return true;
  }
  return false;
}

}  // namespace detail

int GetKey() {
  for (;;) {
    const int code = detail::ReadKeyCode();
    if (!detail::RunHotKey(code, -1)) return code;
  }
}

int PollKey() {
  for (;;) {
    if (g.dirty) RepaintScreen();
    int code = QueuedKey();
    if (code == 0) {
      if (g.console == nullptr) return 0;
      code = ConsoleKey(0);
      if (code == 0) return 0;
    }
    if (!detail::RunHotKey(code, -1)) return code;
  }
}

void PushKeys(const char* keys) {
  for (const char* k = keys; *k != '\0'; ++k) {
    if (g.queue_count >= kQueueSize) {
      Beep();
      return;
    }
    g.queue_write = (g.queue_write + 1) % kQueueSize;
    g.queue[g.queue_write] = static_cast<std::uint8_t>(*k);
    ++g.queue_count;
  }
}

HotKey* AddHotKey(int key_code, HotKeyHandler handler, void* context) {
  g.hot_keys.push_back(HotKey{key_code, handler, context, false});
  return &g.hot_keys.back();
}

void RemoveHotKey(int key_code) {
  for (auto node = g.hot_keys.rbegin(); node != g.hot_keys.rend(); ++node) {
    if (node->key_code == key_code) {
      g.hot_keys.erase(std::next(node).base());
      return;
    }
  }
}

bool InsertMode() { return g.insert_mode; }
void SetInsertMode(bool on) { g.insert_mode = on; }

bool ReadRawKey(platform::RawKey& raw, int timeout_ms) {
  if (g.dirty) RepaintScreen();
  if (g.console == nullptr) return false;
  for (;;) {
    const platform::InputEvent event = g.console->ReadInput(timeout_ms, raw);
    if (event == platform::InputEvent::kKey) return true;
    if (event == platform::InputEvent::kNone) return false;
    RepaintScreen();
  }
}

void SetSignalKeysAsCharacters(bool on) {
  if (g.console != nullptr) g.console->SetSignalKeysAsCharacters(on);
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
