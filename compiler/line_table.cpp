// The line table's text (format in line_table.h).
#include "compiler/line_table.h"

#include <string_view>

#include "compiler/source.h"

namespace txl::compiler {

namespace {

// A file name to the end of its line: a line end in it would end the record.
void append_name(std::string& out, std::string_view name) {
  for (const char ch : name) {
    if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\r') {
      out += "\\r";
    } else {
      out += ch;
    }
  }
}

}  // namespace

std::string format_line_table(const Compiler& c) {
  std::string out = "TXL line table 1\n";
  for (std::size_t i = 0; i < c.source_files.size(); ++i) {
    const SourceFile& file = c.source_files[i];
    out += "file " + std::to_string(i) + ' ' + std::to_string(file.parent) + ' ' + std::to_string(file.line) +
           ' ';
    append_name(out, file.name);
    out += '\n';
  }
  for (const LineRecord& record : c.line_records) {
    const SourcePlace place = source_place_of_line(c, record.line);
    out += "line " + std::to_string(record.offset) + ' ' + std::to_string(record.line) + ' ' +
           std::to_string(place.file) + ' ' + std::to_string(place.line) + '\n';
  }
  return out;
}

}  // namespace txl::compiler
