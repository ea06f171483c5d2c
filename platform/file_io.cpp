// The pieces of file_io.h that the system's own calls make up: a whole file
// written beside its name and moved over it.
#include "platform/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace txl::platform {
namespace {

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

}  // namespace

std::string write_file_replacing(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::string failure = "cannot write " + path + ": ";
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char unique[32];
    std::snprintf(unique, sizeof unique, "/.txl-%08x.tmp", static_cast<unsigned>(random()));
    const std::string temp = folder_of(path) + unique;
    std::FILE* f = create_new_file(temp);
    if (f == nullptr) {
      if (errno == EEXIST) continue;
      return failure + std::strerror(errno);
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const int write_error = errno;
    if (std::fclose(f) != 0 || !written) {
      const int e = written ? errno : write_error;
      remove_file(temp);
      return failure + std::strerror(e);
    }
    if (!replace_file(temp, path)) {
      const int e = errno;
      remove_file(temp);
      return failure + std::strerror(e);
    }
    return "";
  }
  return failure + "no free name for a temporary file";
}

}  // namespace txl::platform
