// The text editor.  The setup record names it as typed in the editor
// dialog, in upper case and without '/', so the name is mapped: "EDIT" and
// "EDIT.COM" (the default) mean the user's editor ($VISUAL, else $EDITOR,
// else vi, notepad on Windows); any other name is looked up on PATH as
// written, then in lower case without a ".COM" or ".EXE" extension.  No
// shell is involved: a $VISUAL or $EDITOR of several words is split at
// blanks into the program and its first arguments, and the file name is
// passed as one argument.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/screen.h"

namespace txl::utility {

/// The command lines to try, in order, to edit `file` with the editor
/// named `editor_path` ("EDIT" when empty).  `visual` and `editor` are the
/// values of $VISUAL and $EDITOR (null when unset).  With a `line` above 0
/// an editor that opens a file at a line given as "+LINE" (vi, vim, nvim,
/// nano, emacs) gets that argument before the file; others get the file
/// alone.
std::vector<std::vector<std::string>> EditorCommands(std::string_view editor_path, const char* visual,
                                                     const char* editor, const std::string& file,
                                                     int line = 0);

/// Starts the configured editor on `file` (at `line`, see EditorCommands)
/// with the terminal handed over, waits for it and returns 0, the system
/// error number of a failed start (8 when the program is not executable),
/// or the editor's non-zero exit status.
int RunEditor(ui::Screen& screen, std::string_view editor_path, const std::string& file, int line = 0);

/// The message for a RunEditor result, empty for 0: 2 "Can't access editor
/// %s", 8 "Editor %s is not executable", 12 "Insufficient conventional
/// memory to spawn %s", others "Error spawning %s status=%d".
std::string SpawnFailureText(int result, std::string_view editor_path);

/// Shows SpawnFailureText in an ERROR box when it is not empty.
void ReportSpawnFailure(ui::Screen& screen, int result, std::string_view editor_path);

}  // namespace txl::utility
