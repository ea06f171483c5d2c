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

/// True when the file, from its current position to its end, is a compiled
/// object: an even number of bytes, at least the check word, ending in the
/// CRC-16/MODBUS of the code words before it (taken high byte first, as the
/// module holds them), high byte first.  An empty file, an odd length, a
/// wrong check word and a file longer than any object (kMaxObjectBytes)
/// are not.  The file is left at the position it had.
bool is_compiled_object(std::FILE* file);

/// Far more than the four channels of a module hold.
inline constexpr long kMaxObjectBytes = 1L << 20;

/// Opens a file for reading raw bytes by its name; when no file has exactly
/// that name, the one in the same directory whose name matches without
/// regard to letter case.  nullptr when neither exists, it is a directory, or
/// it cannot be opened.
std::FILE* open_binary_file(const std::string& name);

}  // namespace txl::download
