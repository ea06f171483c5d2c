// Loading the program text.  The file is read in blocks of 64 KiB and taken
// in pieces of at most 255 characters, each ending at a line end (a longer
// line makes several pieces); a piece that starts with INCLUDE and a blank is
// replaced by the text of the named file, read the same way.  Carriage return and line feed pairs become
// line feeds.  Every piece is checked against the text limit before it is
// stored, and every file on the include chain is remembered, so that a file
// that includes itself stops the run instead of recursing without end.  Only
// regular files are read.  Each stored piece is recorded with its file, line
// and column, for the diagnostics that name where the text really is.
#include "compiler/source.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "compiler/diagnostics.h"
#include "platform/file_io.h"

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

// A file read in blocks of 64 KiB, handed out a character at a time.
class BlockReader {
 public:
  explicit BlockReader(std::FILE* file) : file_(file), block_(kBlockSize) {}

  int get() { return available() ? static_cast<unsigned char>(block_[next_++]) : EOF; }
  int peek() { return available() ? static_cast<unsigned char>(block_[next_]) : EOF; }

 private:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  bool available() {
    if (next_ < end_) return true;
    next_ = 0;
    end_ = std::fread(block_.data(), 1, block_.size(), file_);
    return end_ > 0;
  }

  std::FILE* file_;
  std::vector<char> block_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
};

// The next piece of the file into `piece`: up to 255 characters, ending
// after a line feed; a carriage return and line feed pair arrives as a line
// feed.  Empty at the end of the file.
void read_piece(BlockReader& in, std::string& piece) {
  piece.clear();
  while (piece.size() < kPieceLength) {
    int ch = in.get();
    if (ch == EOF) break;
    if (ch == '\r' && in.peek() == '\n') ch = in.get();
    piece += static_cast<char>(ch);
    if (ch == '\n') break;
  }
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

// Opens `path` for reading if it is a regular file.  A directory counts as
// no file (the caller tries another name); any other kind of file (a device
// such as /dev/zero, a pipe) is refused, as it could be endless or block.
// It is opened without blocking, so that a pipe with no writer is refused
// rather than waited for.
std::FILE* open_regular(Compiler& c, const std::string& path, const char* what) {
  platform::FileKind kind;
  std::FILE* f = platform::open_regular_file(path, kind);
  if (kind == platform::FileKind::kOther)
    fatal(c, std::string(what) + " is not a regular file: \"" + path + "\"\n");
  return f;
}

// Stores the text of `file` (one file's contents, `chain` the files being
// read, outermost first, this one last), expanding its INCLUDE lines, and
// records each piece in the source map.  The file is read a piece at a time
// and every piece is checked against the text limit before it is stored, so
// no more than the limit is ever read into memory.
void store_text(Compiler& c, std::FILE* file, std::vector<fs::path>& chain, int file_index) {
  int line = 1;
  int column = 1;
  BlockReader in(file);
  std::string piece;
  for (read_piece(in, piece); !piece.empty(); read_piece(in, piece)) {
    const int piece_line = line;
    const int piece_column = column;
    if (piece.back() == '\n') {
      ++line;
      column = 1;
    } else {
      column += static_cast<int>(piece.size());
    }
    if (is_include(piece)) {
      const std::string path = include_path(piece);
      if (c.settings.verbose) outf(c, "Include file: \"%s\"\n", path.c_str());
      std::string opened;
      std::unique_ptr<std::FILE, FileCloser> included(open_text_file(c, path, opened, "Include file"));
      if (!included) included.reset(open_text_file(c, path + ".TXL", opened, "Include file"));
      if (!included) {
        editor_diagnostic_in_file(c, file_index, piece_line, "Couldn't open include file: \"" + path + "\"");
        fatal(c, "Couldn't open include file: \"" + path + "\"\n");
      }
      std::error_code ec;
      for (const fs::path& open_file : chain) {
        if (fs::equivalent(open_file, opened, ec)) {
          editor_diagnostic_in_file(c, file_index, piece_line,
                                    "Include file includes itself: \"" + path + "\"");
          fatal(c, "Include file includes itself: \"" + path + "\"\n");
        }
      }
      c.source_files.push_back({opened, file_index, piece_line});
      chain.emplace_back(opened);
      store_text(c, included.get(), chain, static_cast<int>(c.source_files.size()) - 1);
      chain.pop_back();
    } else {
      if (piece.size() > kMaxTextLength - c.cased_text.size()) fatal(c, "Source file too long.\n");
      // The pieces lie end to end, so the text's last character ends the one before.
      const int combined_line =
          c.text_pieces.empty() ? 1
                                : c.text_pieces.back().combined_line + (c.cased_text.back() == '\n' ? 1 : 0);
      c.text_pieces.push_back({c.cased_text.size(), file_index, piece_line, piece_column, combined_line});
      c.cased_text.append(piece);
    }
  }
}

}  // namespace

std::FILE* open_text_file(Compiler& c, const std::string& name, std::string& opened_path, const char* what) {
  if (name.empty()) return nullptr;
  opened_path = name;
  if (std::FILE* f = open_regular(c, name, what)) return f;
  std::error_code ec;
  if (fs::exists(name, ec)) return nullptr;  // there, but a directory or not readable
  const fs::path path(name);
  const fs::path directory = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string wanted = path.filename().string();
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    if (same_text_ignoring_case(it->path().filename().string(), wanted) && !it->is_directory(ec)) {
      opened_path = (path.parent_path() / it->path().filename()).string();  // no "./" for the current folder
      return open_regular(c, opened_path, what);
    }
  }
  return nullptr;
}

std::size_t read_source(Compiler& c, std::FILE* file, const std::string& opened_path) {
  const std::size_t before = c.cased_text.size();
  std::vector<fs::path> chain{fs::path(opened_path)};
  c.source_files.push_back({opened_path, -1, 0});
  store_text(c, file, chain, static_cast<int>(c.source_files.size()) - 1);
  return c.cased_text.size() - before;
}

SourcePlace source_place_of_line(const Compiler& c, int line) {
  if (c.text_pieces.empty()) return {0, line};
  auto piece = std::lower_bound(c.text_pieces.begin(), c.text_pieces.end(), line,
                                [](const TextPiece& t, int v) { return t.combined_line < v; });
  if (piece == c.text_pieces.end()) {
    // Past the last piece: the lines after it in its file.
    --piece;
    return {piece->file, piece->line + (line - piece->combined_line)};
  }
  return {piece->file, piece->line};
}

void make_upper_text(Compiler& c) {
  c.source_text = c.cased_text;
  for (char& ch : c.source_text) ch = upper(ch);
  c.text_origin.resize(c.cased_text.size());
  for (std::size_t i = 0; i < c.text_origin.size(); ++i) c.text_origin[i] = static_cast<std::uint32_t>(i);
}

}  // namespace txl::compiler
