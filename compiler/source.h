// Loading the program text: the source file with its INCLUDE lines replaced
// by the text of the files they name.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compiler.h"

namespace txl::compiler {

/// Opens a file for reading by its name; when no file has exactly that name,
/// the one in the same directory whose name matches without regard to letter
/// case.  `opened_path` receives the path actually opened.  nullptr when
/// neither exists, it is a directory, or it cannot be opened.  A file that is
/// not a regular file (a device, a pipe) stops the run with "<what> is not a
/// regular file: "<path>"".
std::FILE* open_text_file(Compiler& c, const std::string& name, std::string& opened_path, const char* what);

/// Appends the text of `file` (already open; the caller closes it) to
/// `c.cased_text`, replacing every INCLUDE line by the included file's text,
/// while the text stays within kMaxTextLength characters.  `opened_path` is
/// the path it was opened by (open_text_file).  Records the files and the
/// pieces of text in `source_files` and `text_pieces`.  Returns the number of
/// characters stored.  Fatal stops: an include file that cannot be opened or
/// is not a regular file, an include file that includes itself (directly or
/// through others), the text limit (reading stops there).
std::size_t read_source(Compiler& c, std::FILE* file, const std::string& opened_path);

/// A line of one of the program's files: an index into source_files and
/// the line in that file's own numbering.
struct SourcePlace {
  int file = 0;
  int line = 0;
};

/// Where line `line` of the combined text (what c.line counts, and what a
/// line marker stores) comes from: the file and line of its first piece.  A
/// line past the last piece is that many lines further in the last piece's
/// file; with no text at all it is the line of the source itself.
SourcePlace source_place_of_line(const Compiler& c, int line);

/// Makes `source_text`, the copy of `cased_text` with a to z in capitals, and
/// starts `text_origin` (each character stands for itself).
void make_upper_text(Compiler& c);

}  // namespace txl::compiler
