// The Win32 console's key events as PC-style raw keys, without any I/O so
// that the mapping can be tested event by event.
#pragma once

#include <windows.h>

#include "platform/console.h"

namespace txl::platform::win32 {

/// The raw key of one console key event, false for an event that gives
/// none (a release, a lone Shift, Ctrl or Alt, a key the toolkit has no
/// code for).  Function keys F1 to F10 come with the prefix 0x00; the cursor
/// block, F11 and F12 with 0xE0, Ctrl changing Home, End, the arrows left
/// and right and Page Up/Down into their Ctrl forms; characters are code
/// page 437 bytes, control characters as they are.  A character typed as
/// Alt and digits on the keypad comes with the release of Alt.
bool KeyFromConsoleEvent(const KEY_EVENT_RECORD& event, RawKey& key);

}  // namespace txl::platform::win32
