// Parsing the line table's records and looking lines up in it.
#include "txldbg/line_table.h"

#include <algorithm>
#include <sstream>

namespace txl::txldbg {
namespace {

std::string unescape(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 1 < name.size() && (name[i + 1] == 'n' || name[i + 1] == 'r')) {
      out += name[i + 1] == 'n' ? '\n' : '\r';
      ++i;
    } else {
      out += name[i];
    }
  }
  return out;
}

bool same_file(const std::string& named, const std::string& name) {
  if (named == name) return true;
  const auto base = [](const std::string& s) {
    const std::size_t slash = s.find_last_of("/\\");
    return slash == std::string::npos ? s : s.substr(slash + 1);
  };
  const std::string b = base(name);
  return named == b || base(named) == b;
}

}  // namespace

bool read_line_table(const std::string& text, LineTable& table, std::string& error) {
  table = {};
  std::istringstream in(text);
  std::string row;
  int n = 0;
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(n) + ": " + what;
    return false;
  };
  while (std::getline(in, row)) {
    ++n;
    if (!row.empty() && row.back() == '\r') row.pop_back();
    if (n == 1) {
      if (row != "TXL line table 1") return fail("not a TXL line table (version 1)");
      continue;
    }
    if (row.empty()) continue;
    std::istringstream fields(row);
    std::string kind;
    fields >> kind;
    if (kind == "file") {
      long index = 0, parent = 0, at = 0;
      if (!(fields >> index >> parent >> at) || index != static_cast<long>(table.files.size()))
        return fail("bad file record");
      std::string name;
      std::getline(fields, name);
      if (name.empty() || name[0] != ' ') return fail("bad file record");
      table.files.push_back(unescape(name.substr(1)));
    } else if (kind == "line") {
      long offset = -1, line = 0, file = -1, file_line = 0;
      std::string rest;
      if (!(fields >> offset >> line >> file >> file_line) || (fields >> rest) || offset < 0 ||
          offset > 0xFFFFFF || line < 0 || file < 0 || file >= static_cast<long>(table.files.size()) ||
          file_line < 0)
        return fail("bad line record");
      if (!table.records.empty() && static_cast<std::uint32_t>(offset) < table.records.back().offset)
        return fail("offsets out of order");
      table.records.push_back({static_cast<std::uint32_t>(offset), static_cast<int>(line),
                               static_cast<int>(file), static_cast<int>(file_line)});
    } else {
      return fail("unknown record \"" + kind + "\"");
    }
  }
  if (n == 0) return fail("empty");
  return true;
}

std::vector<std::uint32_t> LineTable::offsets_of(const std::string& file, int line, int* moved_to) const {
  int best = 0;
  for (const LineRecord& r : records) {
    if (!same_file(file, files[static_cast<std::size_t>(r.file)]) || r.file_line < line) continue;
    if (best == 0 || r.file_line < best) best = r.file_line;
  }
  std::vector<std::uint32_t> out;
  if (best == 0) return out;
  for (const LineRecord& r : records) {
    // A line's code may be split (a FOR's NEXT marks its line again): the
    // first record of each inclusion is where the line starts.
    if (r.file_line == best && same_file(file, files[static_cast<std::size_t>(r.file)]) &&
        std::none_of(records.begin(), records.end(), [&](const LineRecord& o) {
          return o.offset < r.offset && o.file == r.file && o.file_line == r.file_line;
        }))
      out.push_back(r.offset);
  }
  if (moved_to != nullptr) *moved_to = best;
  return out;
}

const LineRecord* LineTable::record_at(std::uint32_t offset) const {
  const auto it = std::upper_bound(records.begin(), records.end(), offset,
                                   [](std::uint32_t o, const LineRecord& r) { return o < r.offset; });
  return it == records.begin() ? nullptr : &*std::prev(it);
}

std::string LineTable::place(std::uint32_t offset) const {
  const LineRecord* r = record_at(offset);
  if (r == nullptr) return "?";
  return files[static_cast<std::size_t>(r->file)] + ":" + std::to_string(r->file_line);
}

const LineRecord* LineTable::record_of_line(int line) const {
  for (const LineRecord& r : records)
    if (r.line == line) return &r;
  return nullptr;
}

std::vector<emu::LineStart> LineTable::line_starts() const {
  std::vector<emu::LineStart> out;
  for (const LineRecord& r : records) out.push_back({r.offset, r.line});
  return out;
}

}  // namespace txl::txldbg
