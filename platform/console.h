// The text console below the user-interface toolkit: an 80 x 25 grid of
// character cells, each drawn with a PC console attribute byte (background in
// the high nibble, foreground in the low nibble), a cursor, and key input.
//
// Characters are code page 437 bytes; a back end shows them as the matching
// Unicode glyphs.  Input comes as raw key events in the PC console's form: a
// character, or an extended key as a prefix (0x00 or 0xE0) and a second code.
// The toolkit maps those events to its one-byte key codes; the terminal
// emulator of the utility reads them as they are.
//
// The back ends: TerminalConsole (console_terminal.h) drives the user's
// terminal with termios and escape sequences; on Windows the console API
// draws the cells (win32/console.cpp); FakeConsole (console_fake.h) records
// cells and writes for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace txl::platform {

inline constexpr int kConsoleColumns = 80;
inline constexpr int kConsoleRows = 25;

/// Prefixes of extended keys in a RawKey, as the PC console reports them.
inline constexpr std::uint8_t kExtendedPrefix = 0x00;    ///< function keys
inline constexpr std::uint8_t kExtendedPrefixE0 = 0xE0;  ///< cursor-block keys

/// Second codes of the extended keys a back end produces.
namespace scan {
inline constexpr std::uint8_t kF1 = 0x3B;  ///< F1 to F10 are 0x3B to 0x44
inline constexpr std::uint8_t kF10 = 0x44;
inline constexpr std::uint8_t kHome = 0x47;
inline constexpr std::uint8_t kUp = 0x48;
inline constexpr std::uint8_t kPageUp = 0x49;
inline constexpr std::uint8_t kLeft = 0x4B;
inline constexpr std::uint8_t kRight = 0x4D;
inline constexpr std::uint8_t kEnd = 0x4F;
inline constexpr std::uint8_t kDown = 0x50;
inline constexpr std::uint8_t kPageDown = 0x51;
inline constexpr std::uint8_t kIns = 0x52;
inline constexpr std::uint8_t kDel = 0x53;
inline constexpr std::uint8_t kCtrlLeft = 0x73;
inline constexpr std::uint8_t kCtrlRight = 0x74;
inline constexpr std::uint8_t kCtrlEnd = 0x75;
inline constexpr std::uint8_t kCtrlPageDown = 0x76;
inline constexpr std::uint8_t kCtrlHome = 0x77;
inline constexpr std::uint8_t kF11 = 0x85;
inline constexpr std::uint8_t kF12 = 0x86;
inline constexpr std::uint8_t kCtrlPageUp = 0x84;
}  // namespace scan

/// One key press.  For a character, `code` is the character (Backspace is 8,
/// ENTER 13, ESC 27) and `second` is 0.  For an extended key, `code` is
/// kExtendedPrefix or kExtendedPrefixE0 and `second` its second code; F1 to
/// F10 use 0x00, the cursor block (arrows, Home, End, Page Up/Down, Ins, Del
/// and their Ctrl forms, F11, F12) uses 0xE0.
struct RawKey {
  std::uint8_t code = 0;
  std::uint8_t second = 0;
  bool extended() const { return code == kExtendedPrefix || code == kExtendedPrefixE0; }
  bool operator==(const RawKey&) const = default;
};

enum class InputEvent {
  kNone,    ///< nothing arrived within the time allowed
  kKey,     ///< a key press was stored
  kResize,  ///< the terminal changed size; the caller repaints
};

/// A console back end.  Rows and columns are 0-based here.  Output may be
/// buffered until Flush or the next input read.
class Console {
 public:
  virtual ~Console() = default;

  /// Moves the output position (and the cursor, when shown).
  virtual void MoveTo(int row, int column) = 0;
  /// Sets the PC attribute byte used by the following writes and clears.
  virtual void SetAttribute(std::uint8_t attribute) = 0;
  /// Writes code page 437 characters at the output position, which advances
  /// by `count`; past column 79 it wraps to column 0 of the next row.
  virtual void Write(const std::uint8_t* chars, std::size_t count) = 0;
  /// Blanks from the output position to the end of its row in the current
  /// attribute; the position stays.
  virtual void ClearToEndOfRow() = 0;
  /// Blanks from the output position to the end of the screen.
  virtual void ClearToEndOfScreen() = 0;
  virtual void ShowCursor(bool visible) = 0;
  /// The cursor's shape: an underline (the field editor's insert mode) or a
  /// block (overtype).  Back ends that cannot change it ignore this.
  enum class CursorShape { kUnderline, kBlock };
  virtual void SetCursorShape(CursorShape) {}
  /// Rings the bell (BEL).
  virtual void Beep() = 0;
  virtual void Flush() = 0;

  /// Waits up to `timeout_ms` (negative: without limit, 0: just looks) for
  /// input; stores a key press in `key`.
  virtual InputEvent ReadInput(int timeout_ms, RawKey& key) = 0;

  /// True while the terminal shows fewer than 80 x 24 cells; output is then
  /// dropped (a back end shows a notice instead) and the caller repaints
  /// after the kResize that ends it.
  virtual bool TooSmall() const { return false; }
  /// The rows the terminal shows: kConsoleRows, or kConsoleRows - 1 on a
  /// terminal of 24 rows, where output to the last row is dropped.
  virtual int VisibleRows() const { return kConsoleRows; }
  /// With `on`, Ctrl-C, Ctrl-\ and Ctrl-Z arrive as the characters 3, 28 and
  /// 26 instead of signals (the terminal emulator sends them on).
  virtual void SetSignalKeysAsCharacters(bool on) = 0;
  /// Gives the terminal back to the shell state for an external program
  /// (editor, compiler); Resume takes it again.  The caller repaints.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
};

/// True when standard input and standard output are both the user's
/// terminal (on Windows, a console).
bool StandardStreamsAreTerminal();

/// Takes the user's terminal on the standard streams for full-screen use
/// until the console is destroyed: a TerminalConsole, or the Win32 console.
std::unique_ptr<Console> OpenUserConsole();

}  // namespace txl::platform
