#include "utility/work_files.h"

#include <utility>

#include "platform/files.h"

namespace txl::utility {

bool RemoveExisting(const std::string& name) {
  return std::remove(platform::ResolveCaseInsensitive(name).c_str()) == 0;
}

bool ReadPiece(std::FILE* file, std::string& piece) {
  // Byte by byte rather than fgets, so that a NUL byte in a line keeps the
  // rest of the line.  At the end `piece` keeps the last piece read.
  constexpr std::size_t kPieceLength = 79;
  std::string next;
  for (int c; next.size() < kPieceLength && (c = std::getc(file)) != EOF;) {
    next.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  if (next.empty()) return false;
  piece = std::move(next);
  return true;
}

}  // namespace txl::utility
