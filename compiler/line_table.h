// The line table: where the code of each source line starts, for debuggers.
//
// The compiler keeps a record at every line marker (emit_line_marker), the
// code offset and the line LINE(a5) is given there, which counts the lines
// of the combined text (the source with its includes in place).  The table
// written by -M<file> turns each record into the file and line the text
// came from, with the same lookup the -G diagnostics use.  Its format is
// plain text, one record a line, fields separated by one blank:
//
//   TXL line table 1
//   file INDEX PARENT INCLUDE-LINE NAME
//   line OFFSET LINE FILE FILE-LINE
//
// The first line names the format and its version.  The "file" lines come
// next, one for each file the compiler opened, in the order it opened them:
// index 0 is the source (parent -1, include line 0), and each inclusion of
// an include file has its own index (a file included twice has two), with
// the index of the file whose INCLUDE line brought it in and that line's
// number there.  NAME runs to the end of the line, as the file was opened
// (relative to the folder compile ran in, unless given as an absolute
// path); a line end in a name is written as "\n" or "\r".  The "line" lines
// follow in code order, offsets rising: OFFSET is the byte offset of the
// line's first instruction from the start of the code (the object's first
// word; the module's program area), LINE the number the program stores in
// LINE(a5) there, FILE an index of the file table and FILE-LINE the line in
// that file's own numbering.  All numbers are decimal.  Without -N the
// instruction at OFFSET is the line marker, move.w #LINE,LINE(a5); with -N
// there is no marker and OFFSET is where the line's code begins.
#pragma once

#include <string>

#include "compiler/compiler.h"

namespace txl::compiler {

/// The text of the line table for the records and files of `c`.
std::string format_line_table(const Compiler& c);

}  // namespace txl::compiler
