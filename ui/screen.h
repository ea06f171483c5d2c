// Screen, windows and keyboard: the lowest layer of the full-screen text
// interface.
//
// The toolkit keeps an image of the screen (25 rows of 132 cells, each a
// code page 437 character and a 3-bit attribute code) and sends to the
// console only the cells that change.  Columns 81 to 132 exist in the image
// but are never shown.  Every operation takes 1-based coordinates: rows 1 to
// 25, columns 1 to 132; a larger row or column is taken as the last, a
// value below 1 as 1.
//
// Keys are one-byte codes (the key namespace below): characters come
// through as they are, the function and cursor keys and a few control keys
// are mapped to codes 0x8A to 0xBB.  GetKey and PollKey take keys from the
// typed-ahead queue first, then from the console, and hand each key to the
// first idle hot-key handler registered for it.
//
// All of it is the state of a Screen, which the program owns and passes to
// every routine that draws or reads keys; only the main thread uses it.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <string_view>

#include "platform/console.h"

namespace txl::ui {

inline constexpr int kScreenRows = 25;
inline constexpr int kImageColumns = 132;
inline constexpr int kVisibleColumns = 80;

/// Display flags (PutText and label tables).  Bits 0 to 2 are the attribute
/// code.
namespace display {
inline constexpr std::uint32_t kNormal = 0;
inline constexpr std::uint32_t kInverse = 1;
inline constexpr std::uint32_t kBright = 2;
inline constexpr std::uint32_t kAlert = 4;
inline constexpr std::uint32_t kCodeMask = 7;
inline constexpr std::uint32_t kCentre = 0x20;
inline constexpr std::uint32_t kRight = 0x40;
inline constexpr std::uint32_t kJustifyMask = 0x60;
inline constexpr std::uint32_t kUpperCase = 0x1000;
inline constexpr std::uint32_t kBeep = 0x2000;
}  // namespace display

/// The console attribute (background high nibble, foreground low nibble)
/// drawn for each attribute code.
inline constexpr std::uint8_t kAttributeOfCode[8] = {0x17, 0x71, 0x1E, 0x7E, 0x1C, 0x7C, 0x1C, 0x6C};
inline constexpr std::uint8_t kNormalAttribute = 0x17;

/// Code page 437 double-line box characters.
namespace box {
inline constexpr char kTopLeft = '\xC9';
inline constexpr char kTopRight = '\xBB';
inline constexpr char kBottomLeft = '\xC8';
inline constexpr char kBottomRight = '\xBC';
inline constexpr char kVertical = '\xBA';
inline constexpr char kHorizontal = '\xCD';
}  // namespace box

/// One-byte key codes delivered by GetKey and PollKey.
namespace key {
inline constexpr int kLineFeed = 10;
inline constexpr int kEnter = 13;
inline constexpr int kEsc = 27;
inline constexpr int kDelChar = 0x7F;  ///< extended code 8; the "/D" of command lines
inline constexpr int kDown = 0x8A;
inline constexpr int kUp = 0x8B;
inline constexpr int kLeft = 0x8C;
inline constexpr int kRight = 0x8D;
inline constexpr int kF1 = 0x91;  ///< F1 to F10 are 0x91 to 0x9A
inline constexpr int kF2 = 0x92;
inline constexpr int kF5 = 0x95;
inline constexpr int kF9 = 0x99;
inline constexpr int kF10 = 0x9A;
inline constexpr int kHome = 0xB1;           ///< Home, Ctrl-A
inline constexpr int kEnd = 0xB2;            ///< End, Ctrl-G
inline constexpr int kDeleteField = 0xB3;    ///< Ctrl-Y
inline constexpr int kDeleteToEnd = 0xB4;    ///< Ctrl-D
inline constexpr int kDeleteToStart = 0xB5;  ///< Ctrl-U
inline constexpr int kWordRight = 0xB6;      ///< Ctrl-F
inline constexpr int kWordLeft = 0xB7;       ///< Ctrl-R
inline constexpr int kDel = 0xB8;            ///< Del, Ctrl-V
inline constexpr int kBackspace = 0xB9;      ///< Backspace, Ctrl-H
inline constexpr int kPageDown = 0xBA;
inline constexpr int kPageUp = 0xBB;
}  // namespace key

/// The key code of a raw console key: 0 when the key maps to nothing (it is
/// discarded), -1 for Ins (which toggles insert mode).
int KeyCodeOf(platform::RawKey raw);

class Screen;
struct Window;

/// Hot keys: a handler runs instead of delivering its key; it gets the
/// screen, the key code, -1 (from GetKey) or the cursor offset in the field
/// being edited, and the context it was added with.  While a handler runs,
/// its own key reaches whatever the handler reads.
using HotKeyHandler = void (*)(Screen& screen, int key, int position, void* context);
/// A handler added for a key (AddHotKey); `busy` while it runs.
struct HotKey {
  int key_code;
  HotKeyHandler handler;
  void* context;
  bool busy;
};

/// The source of the text ErrorBox writes on line 25 when Trap Errors is off
/// (SetErrorLineSource in ui/box.h).
using ErrorLineSource = const char* (*)(const void* context);
/// The message boxes' settings, kept with the screen: InitScreen and
/// RestoreScreen set them back to Trap Errors on and no error line source.
struct ErrorSettings {
  bool trap_errors = true;
  ErrorLineSource line_source = nullptr;
  const void* line_context = nullptr;
};

/// An entry of a label table; a table ends with an entry whose text is null.
struct Label {
  std::int16_t row;
  std::int16_t column;
  const char* text;
  std::uint32_t flags;
};

/// The spinner that shows a link operation is busy: TurnSpinner draws the
/// next of '|', '\', '-', '/' at kSpinnerRow, kSpinnerColumn (normal code),
/// at most once a kSpinnerPeriod: the link's idle routine calls it every
/// 10 ms, and a faster spinner only fills the terminal line.
inline constexpr int kSpinnerRow = 1;
inline constexpr int kSpinnerColumn = 80;
inline constexpr std::chrono::milliseconds kSpinnerPeriod{100};

class Screen {
 public:
  /// A screen with no console: drawing only updates the image, GetKey
  /// returns ESC and PollKey 0, until InitScreen.
  Screen();
  /// Gives the console back (RestoreScreen).
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // ---- Life cycle -------------------------------------------------------

  /// Takes the user's terminal (standard input and output) for the screen:
  /// raw keys, 80 x 25 area cleared to white on blue.  The terminal is given
  /// back at RestoreScreen, at exit and on SIGINT, SIGTERM, SIGHUP, SIGQUIT
  /// and SIGABRT.
  void InitScreen();
  /// The same over a given console (tests use platform::FakeConsole).  The
  /// console must outlive its use (until RestoreScreen or the next
  /// InitScreen).
  void InitScreen(platform::Console& console);
  /// Closes every open window record and hot key and gives the console back.
  void RestoreScreen();
  /// The console in use (null before InitScreen).
  platform::Console* ScreenConsole() const { return console_; }

  /// Hands the terminal to an external program (editor, compiler) and takes
  /// it back; ResumeScreen marks the screen dirty so the next output or key
  /// read repaints it from the image.
  void SuspendScreen();
  void ResumeScreen();

  // ---- Drawing ----------------------------------------------------------

  /// Draws `text` into the field of `width` cells (0: the text's length) at
  /// (row, column), padded with `fill` and justified by the display flags,
  /// writing only the cells that differ from the image (unchanged gaps of up
  /// to 5 cells are rewritten with the changes around them).  Text past
  /// column 132 is cut.
  void PutText(std::string_view text, int row, int column, int width, char fill, std::uint32_t flags);
  /// printf-style PutText; the formatted text is cut at 135 characters.
  void PutTextF(const char* format, int row, int column, int width, char fill, std::uint32_t flags, ...)
      __attribute__((format(printf, 2, 8)));

  /// PutText of each entry, width 0 and fill space.
  void ShowLabels(const Label* table);
  /// ClearScreenFrom(first entry's row, 1), then ShowLabels.
  void ClearAndShowLabels(const Label* table);

  /// Blanks from (row, column) to the end of the row; the cursor is left
  /// there.
  void ClearRowFrom(int row, int column);
  /// Blanks from (row, column) to the end of the screen.
  void ClearScreenFrom(int row, int column);

  /// A double-line box over the rectangle (framed) or blanks it, in the
  /// normal code.
  void DrawFrame(int top, int left, int bottom, int right, bool framed);

  /// Saves the rectangle's cells, draws a frame and, when `title` is not
  /// empty, the title centred on the top border in the inverse code.
  /// Returns null (drawing nothing) when memory runs out or the rectangle is
  /// empty after clamping (bottom above top or right left of left).
  Window* OpenWindow(int top, int left, int bottom, int right, const char* title);
  /// Puts back the cells the window covered (only those that differ) and
  /// sets the handle to null; a null handle does nothing.  Windows are
  /// closed in the reverse order of opening.
  void CloseWindow(Window*& window);

  /// Marks the screen so that the next PutText, key read or field entry
  /// first repaints it entirely from the image.
  void MarkScreenDirty() { dirty_ = true; }
  /// Clears the console and redraws every non-blank visible cell of the
  /// image.
  void RepaintScreen();

  /// The last row the terminal shows: kScreenRows, or kScreenRows - 1 on a
  /// terminal of 24 rows, which leaves the bottom help line out.
  int BottomRow() const;
  /// The row for passing messages (the error line, the register viewer's
  /// link errors): the bottom row, or on a terminal of 24 rows row 3, the
  /// free row under the title block.
  int MessageRow() const { return BottomRow() == kScreenRows ? kScreenRows : 3; }

  /// The image's character and attribute code at (row, column), 1-based.
  std::uint8_t ScreenChar(int row, int column) const;
  std::uint8_t ScreenCode(int row, int column) const;

  /// Draws the next spinner character, unless the last was drawn less than
  /// kSpinnerPeriod before `now`.
  void TurnSpinner(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

  // ---- Cursor -----------------------------------------------------------

  /// Moves the tracked position (and the console cursor) to (row, column),
  /// both 0-based.
  void PositionCursor(int row, int column) { MoveConsole(row, column); }
  /// Shows the cursor: an underline in insert mode, a block in overtype.
  void ShowCursor();
  void HideCursor();
  bool CursorVisible() const { return cursor_visible_; }
  /// Rings the console bell.
  void Beep();

  // ---- Keyboard ---------------------------------------------------------

  /// Waits for a key and returns its code.
  int GetKey();
  /// Returns a key code, or 0 when no key is waiting.
  int PollKey();
  /// Appends each byte of the zero-terminated `keys` to the typed-ahead
  /// queue (100 keys); keys that do not fit are dropped, with a beep.
  void PushKeys(const char* keys);
  /// Puts `key` back in front of the typed-ahead queue: the next GetKey or
  /// PollKey takes it before the keys queued behind it.  Dropped, with a
  /// beep, when the queue is full.
  void UngetKey(int key);

  /// Appends a handler for `key_code`; null when memory runs out.
  HotKey* AddHotKey(int key_code, HotKeyHandler handler, void* context = nullptr);
  /// Removes the most recently added handler for `key_code`.
  void RemoveHotKey(int key_code);

  /// Insert mode (on at start), toggled by the Ins key.
  bool InsertMode() const { return insert_mode_; }
  void SetInsertMode(bool on) { insert_mode_ = on; }

  /// Reads one raw console key for the terminal emulator: a character, or
  /// an extended key as prefix and second code (Ctrl-End is 0xE0 0x75, F1
  /// is 0x00 0x3B).  It bypasses the typed-ahead queue, the key mapping and
  /// the hot keys.  Waits up to `timeout_ms` (negative: without limit);
  /// false when no key came.
  bool ReadRawKey(platform::RawKey& key, int timeout_ms);
  /// While on, Ctrl-C (3), Ctrl-\ (28) and Ctrl-Z (26) are keys rather
  /// than signals (the terminal emulator sends them to the port).
  void SetSignalKeysAsCharacters(bool on);

  // ---- For the field editor and the message boxes -----------------------

  /// Waits for the next key from the typed-ahead queue or the console
  /// (mapped, Ins handled), without looking at the hot keys.
  int ReadKeyCode();
  /// Runs the first idle hot-key handler for `key` with `position`; false
  /// when there is none.
  bool RunHotKey(int key, int position);
  ErrorSettings& Errors() { return errors_; }

 private:
  static constexpr int kImageCells = kScreenRows * kImageColumns;
  static constexpr int kQueueSize = 100;

  void MoveConsole(int row, int column);
  void SetConsoleAttribute(std::uint8_t attribute);
  void WriteRun(int row, int column, int count);
  void ResetState();
  void StartConsole();
  int QueuedKey();
  int ConsoleKey(int wait_ms);

  platform::Console* console_ = nullptr;
  std::unique_ptr<platform::Console> terminal_;  // the user's terminal, when InitScreen took it
  std::uint8_t chars_[kImageCells];
  std::uint8_t codes_[kImageCells];
  Window* first_window_ = nullptr;
  Window* last_window_ = nullptr;
  std::list<HotKey> hot_keys_;
  std::uint8_t queue_[kQueueSize];
  int queue_count_ = 0, queue_write_ = 0, queue_read_ = 0;
  bool insert_mode_ = true;
  bool cursor_visible_ = false;
  bool dirty_ = false;
  int row_ = 0, column_ = 0;  // tracked console position, 0-based
  std::uint8_t attribute_ = kNormalAttribute;
  int spinner_ = 0;
  std::chrono::steady_clock::time_point spun_at_{};
  ErrorSettings errors_;
};

// ---- Character sets -----------------------------------------------------

/// A set of 256 characters, one bit each.
struct CharSet {
  std::uint16_t words[16];
};
/// Builds a set from a spec: characters stand for themselves and "a-z"
/// adds a range (by unsigned byte value); the first character is always
/// literal, and a '-' at the end or in a reversed range is itself a member.
void MakeCharSet(const char* spec, CharSet& set);
bool InCharSet(int character, const CharSet& set);

// ---- Print screen -------------------------------------------------------

/// Hot-key handler (F1) that asks for an output name ("LPT1:" at first) and
/// writes the 25 visible rows to it: frame characters as '+', '-', '|',
/// other control characters as '.', each row followed by "\r" and a line
/// that underlines inverse and alert cells, then "\n"; a form feed ends the
/// dump.
void PrintScreen(Screen& screen, int key, int position, void* unused);

}  // namespace txl::ui
