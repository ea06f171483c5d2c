// Loading the program text.  The file is read in pieces of at most 255
// characters, each ending at a line end (a longer line makes several pieces);
// a piece that starts with INCLUDE and a blank is replaced by the text of the
// named file, read the same way.  Carriage return and line feed pairs become
// line feeds.  Every piece is checked against the text limit before it is
// stored, and every file on the include chain is remembered, so that a file
// that includes itself stops the run instead of recursing without end.
#include "compiler/source.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "compiler/diagnostics.h"

namespace txl::compiler {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPieceLength = 255;

bool at_or_below_blank(char ch) { return static_cast<unsigned char>(ch) <= ' '; }

char upper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// The whole file with CR LF pairs turned into LF.
std::string read_all(std::FILE* file) {
  std::string text;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// The path named by an INCLUDE piece: after the word and the blanks, an
// optional < or ", then everything up to a blank, > or ".
std::string include_path(std::string_view piece) {
  std::size_t p = 7;
  while (p < piece.size() && at_or_below_blank(piece[p])) ++p;
  if (p < piece.size() && (piece[p] == '<' || piece[p] == '"')) ++p;
  const std::size_t start = p;
  while (p < piece.size() && !at_or_below_blank(piece[p]) && piece[p] != '>' && piece[p] != '"') ++p;
  return std::string(piece.substr(start, p - start));
}

bool is_include(std::string_view piece) {
  return piece.size() >= 7 && same_text_ignoring_case(piece.substr(0, 7), "INCLUDE") &&
         (piece.size() == 7 || at_or_below_blank(piece[7]));
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Stores `text` (one file's contents), expanding its INCLUDE lines; `chain`
// holds the files being read, outermost first.  Each file is read whole and
// closed before its includes are opened, so deep nesting holds no files open.
std::size_t store_text(Compiler& c, const std::string& text, std::vector<fs::path>& chain) {
  const std::size_t before = c.cased_text.size();
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t end = p;
    while (end < text.size() && end - p < kPieceLength && text[end] != '\n') ++end;
    if (end < text.size() && text[end] == '\n' && end - p < kPieceLength) ++end;
    const std::string_view piece = std::string_view(text).substr(p, end - p);
    p = end;
    if (is_include(piece)) {
      const std::string path = include_path(piece);
      if (c.settings.verbose) outf(c, "Include file: \"%s\"\n", path.c_str());
      std::string opened;
      std::unique_ptr<std::FILE, FileCloser> included(open_text_file(path, opened));
      if (!included) included.reset(open_text_file(path + ".TXL", opened));
      if (!included) fatal(c, "Couldn't open include file: \"" + path + "\"\n");
      std::error_code ec;
      for (const fs::path& open_file : chain) {
        if (fs::equivalent(open_file, opened, ec))
          fatal(c, "Include file includes itself: \"" + path + "\"\n");
      }
      const std::string included_text = read_all(included.get());
      included.reset();
      chain.emplace_back(opened);
      store_text(c, included_text, chain);
      chain.pop_back();
    } else {
      if (piece.size() > kMaxTextLength - c.cased_text.size()) fatal(c, "Source file too long.\n");
      c.cased_text.append(piece);
    }
  }
  return c.cased_text.size() - before;
}

}  // namespace

std::FILE* open_text_file(const std::string& name, std::string& opened_path) {
  std::error_code ec;
  if (name.empty() || fs::is_directory(name, ec)) return nullptr;
  opened_path = name;
  if (std::FILE* f = std::fopen(name.c_str(), "rb")) return f;
  if (fs::exists(name, ec)) return nullptr;  // there, but not readable
  const fs::path path(name);
  const fs::path directory = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string wanted = path.filename().string();
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    if (same_text_ignoring_case(it->path().filename().string(), wanted) && !it->is_directory(ec)) {
      opened_path = it->path().string();
      return std::fopen(opened_path.c_str(), "rb");
    }
  }
  return nullptr;
}

std::size_t read_source(Compiler& c, std::FILE* file, const std::string& opened_path) {
  std::vector<fs::path> chain{fs::path(opened_path)};
  return store_text(c, read_all(file), chain);
}

void make_upper_text(Compiler& c) {
  c.source_text = c.cased_text;
  for (char& ch : c.source_text) ch = upper(ch);
}

}  // namespace txl::compiler
