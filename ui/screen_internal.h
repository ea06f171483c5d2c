// Pieces of the screen layer that the field editor and the message boxes
// share; not for callers.
#pragma once

#include "ui/box.h"

namespace txl::ui::detail {

/// The message boxes' settings, part of the screen's state: InitScreen and
/// RestoreScreen set them back to Trap Errors on and no error line source.
struct ErrorSettings {
  bool trap_errors = true;
  ErrorLineSource line_source = nullptr;
  const void* line_context = nullptr;
};
ErrorSettings& ScreenErrorSettings();

/// Waits for the next key from the typed-ahead queue or the console
/// (mapped, Ins handled), without looking at the hot keys.
int ReadKeyCode();
/// Runs the first idle hot-key handler for `key` with `position`; false
/// when there is none.
bool RunHotKey(int key, int position);

}  // namespace txl::ui::detail
