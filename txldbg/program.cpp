// Compiling or reading the program, and its line table.
#include "txldbg/program.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "txltest/runner.h"

namespace txl::txldbg {
namespace fs = std::filesystem;
namespace {

bool read_text(const fs::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

bool is_source(const fs::path& path) {
  std::string ext = path.extension().string();
  for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return ext == ".txl";
}

}  // namespace

bool load_program(const std::string& path, const std::string& lines_path, Program& program,
                  std::string& error) {
  program = {};
  std::error_code ec;
  const fs::path p = fs::absolute(path, ec);
  program.folder = p.parent_path().string();
  std::string table;
  fs::path lines = lines_path;
  if (is_source(p)) {
    std::random_device random;
    fs::path dir;
    for (int i = 0; i < 100 && dir.empty(); ++i) {
      fs::path d = fs::temp_directory_path(ec) / ("txldbg-" + std::to_string(random()));
      if (!ec && fs::create_directory(d, ec)) dir = d;
    }
    if (dir.empty()) {
      error = "cannot make a temporary folder";
      return false;
    }
    const fs::path made = dir / "prog.lines";
    bool ok = txltest::compile_program(p.string(), {"-M" + made.string()}, program.words, error);
    if (ok && !read_text(made, table)) {
      error = "the compiler wrote no line table";
      ok = false;
    }
    fs::remove_all(dir, ec);
    if (!ok) return false;
  } else {
    if (!txltest::read_object_file(p.string(), program.words, error)) return false;
    if (lines.empty()) {
      lines = p;
      lines.replace_extension(".lines");
      if (!fs::exists(lines, ec)) return true;
    }
    if (!read_text(lines, table)) {
      error = "cannot read the line table " + lines.string();
      return false;
    }
  }
  std::string why;
  if (!read_line_table(table, program.lines, why)) {
    error = (lines.empty() ? std::string("the line table") : lines.string()) + ": " + why;
    return false;
  }
  program.has_lines = true;
  return true;
}

}  // namespace txl::txldbg
