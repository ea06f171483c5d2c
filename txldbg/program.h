// The program txldbg debugs: a TXL source compiled with its line table, or
// an object file with the line table found beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "txldbg/line_table.h"

namespace txl::txldbg {

struct Program {
  std::vector<std::uint16_t> words;  // code and check word, as a download writes them
  LineTable lines;
  bool has_lines = false;
  std::string folder;  // where the source's files are looked up (list)
};

/// Loads `path`: a .txl (any case) is compiled in its folder with -M into a
/// temporary folder that is removed again; anything else is read as an
/// object, with the line table `lines_path` (default: the object's name
/// with ".lines" for its extension, when there is one).  False with `error`
/// (the compiler's messages for a failed compile).
bool load_program(const std::string& path, const std::string& lines_path, Program& program,
                  std::string& error);

}  // namespace txl::txldbg
