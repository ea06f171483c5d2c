// Diagnostics: the numbered error table, the statement error exit and the
// fatal stop.
//
// A statement error abandons the statement at once: `raise_error` throws a
// `CompileError`, which only the compile loop (passes.cpp) catches; it then
// calls `report_error` to print the line, echo the source with a caret, skip
// to a point where compiling can resume and count the error.  A fatal
// condition (a file that cannot be opened, the text limit) prints its message
// and throws `FatalStop`, which the driver turns into exit status 1; every
// file is closed by its owner on the way out.
//
// With -G every diagnostic is also written to standard error in the form
// editors and build tools read: "FILE:LINE:COLUMN: error N: TEXT" (or
// "warning N:"), naming the file the text came from and its own line, each
// include step as "FILE:LINE: note: included from here", and for a construct
// left open at the end of the text "FILE:LINE:COLUMN: note: this IF has no
// ENDIF" at the line that opened it, and notes on habits from other
// languages ("==", "\x", "+" between message items).  Standard output stays
// as it is.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "compiler/compiler.h"
#include "compiler/error_code.h"

namespace txl::compiler {

/// A statement error on its way to the compile loop.
struct CompileError {
  ErrorCode code;
};

/// The run ends with exit status 1; its message has been printed already.
struct FatalStop {};

/// Message texts by error number (0 to 99); reserved rows keep their numbers.
extern const std::array<std::string_view, kErrorTableSize> kErrorMessages;

/// The message text of `code`, in the table or past it.
std::string_view error_message(ErrorCode code);

/// Leaves the statement being compiled with error `code`.
[[noreturn]] void raise_error(ErrorCode code);

/// Prints "%s(%d) : error %d %s", the echoed source segment and the caret line
/// for the current token.  With `resynchronise` it then reads tokens, at least
/// one, up to the next resumption point and counts the error.
void report_error(Compiler& c, ErrorCode code, bool resynchronise);

/// Prints "%s(%d) : error %d %s" for error `code` on `line` and counts the
/// error; no source echo, and the statement being compiled goes on.
void report_error_on_line(Compiler& c, int line, ErrorCode code);

/// Prints `message` exactly as given to standard output and stops the run.
[[noreturn]] void fatal(Compiler& c, std::string_view message);

/// printf-style output to standard output.
void outf(Compiler& c, const char* format, ...) __attribute__((format(printf, 2, 3)));

/// Prints "%s(%d) : warning %d %s" for warning `code` on `line`.
void report_warning(Compiler& c, int line, ErrorCode code);

/// With -G: "FILE:LINE:COLUMN: error: TEXT" on standard error for the text at
/// `position`, for the messages that carry no number.
void editor_diagnostic_at(Compiler& c, std::size_t position, std::string_view text);

/// With -G: "FILE:LINE: error: TEXT" on standard error for line `line` of
/// `file` (an index into source_files), while the text is being loaded.
void editor_diagnostic_in_file(Compiler& c, int file, int line, std::string_view text);

/// With -G, remembers a habit from another language at `position` (on the
/// current token's line), to be noted after the error that it leads to.
void note_habit(Compiler& c, std::size_t position, const char* text);

/// With -G, in the compile pass: "FILE:LINE:COLUMN: note: TEXT" at
/// `position`, once for each position.
void note_once_at(Compiler& c, std::size_t position, std::string_view text);

/// Reports error 102 for the comment that the end of the text left open
/// (Compiler::open_comment): on its line, the echo and caret at its "{"; with
/// -G the error at the end of the text and a note at the "{".  Counted.
void report_open_comment(Compiler& c);

/// Prints one label error found after the compile pass (no number, no echo)
/// and counts it: "%s(%d) : error Label \"%s\" <what>\n".
void report_label_error(Compiler& c, int line, std::string_view name, std::string_view what);

}  // namespace txl::compiler
