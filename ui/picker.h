// The file picker: a name typed into a small field, or chosen from a
// listing of the current directory in rows 14 to 25.
//
// The listing shows the files whose upper-cased names match the pattern,
// without their extension (a name longer than its cell ends in '~'), then
// the directories in brackets ("[ parent ]" for ".."), then "[ home ]" (the
// user's home directory) and the drives ("[C:      ]", ENTER goes to the
// drive's root) where the system has drive letters, or before home
// "[ root ]" (the root directory) where it has none.  Entries fill 8 columns of 12 rows, column by column, 96
// to a page.
#pragma once

#include <string>

#include "ui/screen.h"

namespace txl::ui {

/// Asks for a file with the entry field at (row, column).  Returns 1 with
/// a base name (no extension) in `result`, or 0 when the user pressed ESC.
/// A file taken from the listing gives its name as the file system spells
/// it, however long; a typed name is up to 8 characters (letters, digits,
/// '_', '-' and '.'), upper case.  ENTER on a directory or
/// place moves there (for the rest of the program) and lists it; without
/// `show_directories` only matching files are listed.
int PickFile(Screen& screen, int row, int column, const char* pattern, std::string& result,
             bool show_directories);

/// Whether `name` matches `pattern`.  In the pattern, '=' is any one
/// character, '#' a digit, '?' a letter, "[...]" one character of a class
/// of characters and ranges ("[A-FX]"), "(...)" a decimal number of the
/// name within comma-separated ranges ("(1-5,8,10-)": n, n-m, n and
/// above), '*' any run of characters; anything else stands for itself.
bool MatchPattern(const char* pattern, const char* name);

}  // namespace txl::ui
