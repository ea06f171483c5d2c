// Menus: the menu bar with pull-down lists.
//
// A menu table is a flat array of text pointers made of groups: the bar
// title, its item texts, a null.  A group may have no items.  The table
// ends where a group's null is followed by another null.  In every title
// and item the capital letters are highlighted and the first capital is the
// selection key ("eDit" answers to D).
#pragma once

#include "ui/screen.h"

namespace txl::ui {

/// Runs the bar at `row` with its pull-downs until a choice is made.
/// Returns group * 100 + item (both from 1), group * 100 for a group
/// without items, or 0 when the user left with ESC on the bar.  `previous`
/// (an earlier result) selects the group and item highlighted first;
/// out-of-range parts are clamped.  Left and Right in a pull-down move to
/// the neighbouring group's list.
int RunMenu(Screen& screen, const char* const* table, int row, int previous);

/// The bar alone: `titles` is null-terminated.  Returns entry + 1 for ENTER
/// or a title's letter, -(entry + 1) for LF (10), 0 for ESC or an unclaimed
/// F1.  The chosen title is left drawn in the bright code.
int MenuBar(Screen& screen, const char* const* titles, int row, int initial);

/// One pull-down list of the null-terminated `items` in a frame whose top
/// left corner is (top, left) (moved left when it would pass column 80).
/// Returns item + 1 for ENTER or an item's letter, 0 for ESC or an unclaimed
/// F1.  With `neighbour_keys`, Left and Right push ESC, the arrow and LF
/// into the typed-ahead queue so that RunMenu opens the next list.
int PullDown(Screen& screen, const char* const* items, int top, int left, int initial, bool neighbour_keys);

}  // namespace txl::ui
