// Pieces of the screen layer that the field editor shares; not for callers.
#pragma once

namespace txl::ui::detail {

/// Waits for the next key from the typed-ahead queue or the console
/// (mapped, Ins handled), without looking at the hot keys.
int ReadKeyCode();
/// Runs the first idle hot-key handler for `key` with `position`; false
/// when there is none.
bool RunHotKey(int key, int position);

}  // namespace txl::ui::detail
