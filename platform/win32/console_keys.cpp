#include "platform/win32/console_keys.h"

#include "platform/console_cp437.h"

namespace txl::platform::win32 {

namespace {

// The second code of a cursor-block key, its Ctrl form when `ctrl`; 0 for
// a key outside the block.
std::uint8_t CursorBlockCode(WORD virtual_key, bool ctrl) {
  switch (virtual_key) {
    case VK_HOME:
      return ctrl ? scan::kCtrlHome : scan::kHome;
    case VK_END:
      return ctrl ? scan::kCtrlEnd : scan::kEnd;
    case VK_LEFT:
      return ctrl ? scan::kCtrlLeft : scan::kLeft;
    case VK_RIGHT:
      return ctrl ? scan::kCtrlRight : scan::kRight;
    case VK_PRIOR:
      return ctrl ? scan::kCtrlPageUp : scan::kPageUp;
    case VK_NEXT:
      return ctrl ? scan::kCtrlPageDown : scan::kPageDown;
    case VK_UP:
      return scan::kUp;
    case VK_DOWN:
      return scan::kDown;
    case VK_INSERT:
      return scan::kIns;
    case VK_DELETE:
      return scan::kDel;
    case VK_F11:
      return scan::kF11;
    case VK_F12:
      return scan::kF12;
    default:
      return 0;
  }
}

}  // namespace

bool KeyFromConsoleEvent(const KEY_EVENT_RECORD& event, RawKey& key) {
  const wchar_t character = event.uChar.UnicodeChar;
  if (!event.bKeyDown) {
    // Alt and keypad digits: the character arrives as Alt is let go.
    if (event.wVirtualKeyCode != VK_MENU || character == 0) return false;
    key = RawKey{UnicodeToCp437(character), 0};
    return true;
  }
  const WORD virtual_key = event.wVirtualKeyCode;
  if (virtual_key >= VK_F1 && virtual_key <= VK_F10) {
    key = RawKey{kExtendedPrefix, static_cast<std::uint8_t>(scan::kF1 + (virtual_key - VK_F1))};
    return true;
  }
  // The keypad's cursor keys give digits with Num Lock on and no character,
  // like the cursor block's own keys, with it off.
  if (character == 0) {
    // Consoles that leave these keys' characters out (wine on a terminal
    // reports Esc so).
    switch (virtual_key) {
      case VK_ESCAPE:
        key = RawKey{27, 0};
        return true;
      case VK_RETURN:
        key = RawKey{13, 0};
        return true;
      case VK_BACK:
        key = RawKey{8, 0};
        return true;
      case VK_TAB:
        key = RawKey{9, 0};
        return true;
      default:
        break;
    }
    const bool ctrl = (event.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
    const std::uint8_t code = CursorBlockCode(virtual_key, ctrl);
    if (code == 0) return false;
    key = RawKey{kExtendedPrefixE0, code};
    return true;
  }
  if (character < 0x20) {
    key = RawKey{static_cast<std::uint8_t>(character), 0};
  } else if (character == 0x7F) {
    key = RawKey{8, 0};  // Ctrl-Backspace: Backspace, as on a terminal
  } else {
    key = RawKey{UnicodeToCp437(character), 0};
  }
  return true;
}

}  // namespace txl::platform::win32
