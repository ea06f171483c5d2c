// The object file as download sees it: consecutive 16-bit words, each taken
// from two file bytes low byte first, the final check word included.  The
// words are never interpreted; a final odd byte is ignored.  The file is read
// as the download goes, so an object of any length (even an endless one)
// costs no more memory than one block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace txl::download {

class ObjectFile {
 public:
  /// Takes ownership of an open file (closed on destruction).
  explicit ObjectFile(std::FILE* file) : file_(file) {}

  /// Reads up to `max` words; returns how many were read (0 at the end).
  std::size_t read_words(std::uint16_t* words, std::size_t max);

  /// True when no further whole word is left.
  bool at_end();

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  std::optional<std::uint16_t> pending_;  // a word read ahead by at_end
};

/// Opens a file for reading raw bytes by its name; when no file has exactly
/// that name, the one in the same directory whose name matches without
/// regard to letter case.  nullptr when neither exists, it is a directory, or
/// it cannot be opened.
std::FILE* open_binary_file(const std::string& name);

}  // namespace txl::download
