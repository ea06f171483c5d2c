// The program's places and source text, the same in either kind of session.
#include "txldbg/target.h"

#include <filesystem>
#include <fstream>

namespace txl::txldbg {

std::string Target::place(std::uint32_t offset) const {
  return program_.has_lines ? program_.lines.place(offset) : "offset " + std::to_string(offset);
}

const std::vector<std::string>* Target::file_lines(int file) {
  if (file < 0 || static_cast<std::size_t>(file) >= program_.lines.files.size()) return nullptr;
  auto& cached = sources_[file];
  if (!cached) {
    const std::filesystem::path name = program_.lines.files[static_cast<std::size_t>(file)];
    std::ifstream in(name.is_absolute() ? name : std::filesystem::path(program_.folder) / name,
                     std::ios::binary);
    std::vector<std::string> lines;
    for (std::string row; std::getline(in, row);) {
      if (!row.empty() && row.back() == '\r') row.pop_back();
      lines.push_back(row);
    }
    cached = std::move(lines);
  }
  return &*cached;
}

std::string Target::source_text(int file, int line) {
  const std::vector<std::string>* lines = file_lines(file);
  if (lines == nullptr || line < 1 || static_cast<std::size_t>(line) > lines->size()) return "";
  return (*lines)[static_cast<std::size_t>(line - 1)];
}

int Target::source_size(int file) {
  const std::vector<std::string>* lines = file_lines(file);
  return lines == nullptr ? 0 : static_cast<int>(lines->size());
}

}  // namespace txl::txldbg
