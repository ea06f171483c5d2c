// Console key events as raw keys, the codes the toolkit maps to its own: the
// function keys, the cursor block and its Ctrl forms, characters in code
// page 437, control characters, key releases and lone modifiers.
#include "platform/win32/console_keys.h"

#include <gtest/gtest.h>

namespace txl::platform::win32 {
namespace {

KEY_EVENT_RECORD Event(bool down, WORD virtual_key, wchar_t character, DWORD state = 0) {
  KEY_EVENT_RECORD event{};
  event.bKeyDown = down ? TRUE : FALSE;
  event.wRepeatCount = 1;
  event.wVirtualKeyCode = virtual_key;
  event.uChar.UnicodeChar = character;
  event.dwControlKeyState = state;
  return event;
}

TEST(ConsoleKeys, EventsBecomeRawKeys) {
  struct Case {
    const char* what;
    KEY_EVENT_RECORD event;
    RawKey key;
  };
  const Case cases[] = {
      {"F1", Event(true, VK_F1, 0), {0x00, scan::kF1}},
      {"F10", Event(true, VK_F10, 0), {0x00, scan::kF10}},
      {"F11", Event(true, VK_F11, 0), {0xE0, scan::kF11}},
      {"F12", Event(true, VK_F12, 0), {0xE0, scan::kF12}},
      {"Up", Event(true, VK_UP, 0, ENHANCED_KEY), {0xE0, scan::kUp}},
      {"Down", Event(true, VK_DOWN, 0, ENHANCED_KEY), {0xE0, scan::kDown}},
      {"Left", Event(true, VK_LEFT, 0, ENHANCED_KEY), {0xE0, scan::kLeft}},
      {"Right", Event(true, VK_RIGHT, 0, ENHANCED_KEY), {0xE0, scan::kRight}},
      {"Home", Event(true, VK_HOME, 0, ENHANCED_KEY), {0xE0, scan::kHome}},
      {"End", Event(true, VK_END, 0, ENHANCED_KEY), {0xE0, scan::kEnd}},
      {"Page Up", Event(true, VK_PRIOR, 0, ENHANCED_KEY), {0xE0, scan::kPageUp}},
      {"Page Down", Event(true, VK_NEXT, 0, ENHANCED_KEY), {0xE0, scan::kPageDown}},
      {"Ins", Event(true, VK_INSERT, 0, ENHANCED_KEY), {0xE0, scan::kIns}},
      {"Del", Event(true, VK_DELETE, 0, ENHANCED_KEY), {0xE0, scan::kDel}},
      {"keypad Left, Num Lock off", Event(true, VK_LEFT, 0), {0xE0, scan::kLeft}},
      {"Ctrl-Left", Event(true, VK_LEFT, 0, LEFT_CTRL_PRESSED), {0xE0, scan::kCtrlLeft}},
      {"Ctrl-Right", Event(true, VK_RIGHT, 0, RIGHT_CTRL_PRESSED), {0xE0, scan::kCtrlRight}},
      {"Ctrl-Home", Event(true, VK_HOME, 0, LEFT_CTRL_PRESSED), {0xE0, scan::kCtrlHome}},
      {"Ctrl-End", Event(true, VK_END, 0, LEFT_CTRL_PRESSED), {0xE0, scan::kCtrlEnd}},
      {"Ctrl-Page Up", Event(true, VK_PRIOR, 0, LEFT_CTRL_PRESSED), {0xE0, scan::kCtrlPageUp}},
      {"Ctrl-Page Down", Event(true, VK_NEXT, 0, LEFT_CTRL_PRESSED), {0xE0, scan::kCtrlPageDown}},
      {"Ctrl-Up stays Up", Event(true, VK_UP, 0, LEFT_CTRL_PRESSED), {0xE0, scan::kUp}},
      {"Shift-F1 is F1", Event(true, VK_F1, 0, SHIFT_PRESSED), {0x00, scan::kF1}},
      {"a", Event(true, 'A', L'a'), {'a', 0}},
      {"keypad 4, Num Lock on", Event(true, VK_NUMPAD4, L'4'), {'4', 0}},
      {"Enter", Event(true, VK_RETURN, L'\r'), {13, 0}},
      {"Esc", Event(true, VK_ESCAPE, 0x1B), {27, 0}},
      {"Esc without its character", Event(true, VK_ESCAPE, 0), {27, 0}},
      {"Enter without its character", Event(true, VK_RETURN, 0), {13, 0}},
      {"Backspace without its character", Event(true, VK_BACK, 0), {8, 0}},
      {"Tab without its character", Event(true, VK_TAB, 0), {9, 0}},
      {"Backspace", Event(true, VK_BACK, 8), {8, 0}},
      {"Ctrl-Backspace", Event(true, VK_BACK, 0x7F, LEFT_CTRL_PRESSED), {8, 0}},
      {"Tab", Event(true, VK_TAB, L'\t'), {9, 0}},
      {"Ctrl-A", Event(true, 'A', 1, LEFT_CTRL_PRESSED), {1, 0}},
      {"Ctrl-C", Event(true, 'C', 3, LEFT_CTRL_PRESSED), {3, 0}},
      {"Ctrl-Z", Event(true, 'Z', 26, LEFT_CTRL_PRESSED), {26, 0}},
      {"e acute", Event(true, 'E', L'\u00E9'), {0x82, 0}},
      {"a character outside code page 437", Event(true, 'E', L'\u20AC'), {'?', 0}},
      {"Alt and keypad digits, on Alt's release", Event(false, VK_MENU, L'\u00E7'), {0x87, 0}},
  };
  for (const Case& c : cases) {
    RawKey key;
    ASSERT_TRUE(KeyFromConsoleEvent(c.event, key)) << c.what;
    EXPECT_EQ(key, c.key) << c.what;
  }
}

TEST(ConsoleKeys, ReleasesModifiersAndUnknownKeysGiveNothing) {
  const KEY_EVENT_RECORD none[] = {
      Event(false, 'A', L'a'),                  // a release
      Event(false, VK_MENU, 0),                 // Alt let go without digits
      Event(true, VK_SHIFT, 0, SHIFT_PRESSED),  // lone modifiers
      Event(true, VK_CONTROL, 0, LEFT_CTRL_PRESSED),
      Event(true, VK_MENU, 0, LEFT_ALT_PRESSED),
      Event(true, VK_CAPITAL, 0),  // Caps Lock
      Event(true, VK_F13, 0),      // no code for it
      Event(true, VK_LWIN, 0, ENHANCED_KEY),
  };
  for (const KEY_EVENT_RECORD& event : none) {
    RawKey key{0x55, 0x55};
    EXPECT_FALSE(KeyFromConsoleEvent(event, key)) << event.wVirtualKeyCode;
  }
}

}  // namespace
}  // namespace txl::platform::win32
