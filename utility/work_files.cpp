#include "utility/work_files.h"

#include "platform/files.h"

namespace txl::utility {

bool RemoveExisting(const std::string& name) {
  return std::remove(platform::ResolveCaseInsensitive(name).c_str()) == 0;
}

bool ReadPiece(std::FILE* file, std::string& piece) {
  char buffer[80];
  if (std::fgets(buffer, sizeof buffer, file) == nullptr) return false;
  piece = buffer;
  return true;
}

}  // namespace txl::utility
