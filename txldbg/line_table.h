// Reading the compiler's line table (compile -M; its format is described in
// compiler/line_table.h): which code offset starts which line of which file,
// and back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emu/debugger.h"

namespace txl::txldbg {

struct LineRecord {
  std::uint32_t offset = 0;
  int line = 0;       // LINE(a5): the line of the combined text
  int file = 0;       // index into LineTable::files
  int file_line = 0;  // the line in that file
};

struct LineTable {
  std::vector<std::string> files;   // by index, as the compiler opened them
  std::vector<LineRecord> records;  // offsets rising

  /// The offsets where code for FILE:LINE starts; `file` names a file by
  /// its name as opened or by its last path component.  A line without
  /// code moves on to the next line of that file that has some (as gdb
  /// does); `moved_to` tells which.  Empty when the file has no code there
  /// or after it.
  std::vector<std::uint32_t> offsets_of(const std::string& file, int line, int* moved_to = nullptr) const;
  /// The record whose code holds `offset`, or nullptr before the first.
  const LineRecord* record_at(std::uint32_t offset) const;
  /// "FILE:LINE" of the code at `offset`, "?" when unknown.
  std::string place(std::uint32_t offset) const;
  /// The record for LINE(a5) value `line`, or nullptr.
  const LineRecord* record_of_line(int line) const;
  /// The line starts as the debugger steps by them.
  std::vector<emu::LineStart> line_starts() const;
};

/// Parses the text of a line table; false with `error` ("line N: ...").
bool read_line_table(const std::string& text, LineTable& table, std::string& error);

}  // namespace txl::txldbg
