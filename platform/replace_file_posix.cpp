// replace_file on POSIX: a uniquely named file in the same folder, opened
// with O_EXCL and O_NOFOLLOW, then rename(2).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/replace_file.h"

namespace txl::platform {
namespace {

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string replace_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::string failure = "cannot write " + path + ": ";
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char unique[32];
    std::snprintf(unique, sizeof unique, "/.txl-%08x.tmp", static_cast<unsigned>(random()));
    const std::string temp = folder_of(path) + unique;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return failure + std::strerror(errno);
    }
    const bool written = write_all(fd, bytes);
    const int write_error = errno;
    if (::close(fd) != 0 || !written) {
      ::unlink(temp.c_str());
      return failure + std::strerror(written ? errno : write_error);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
      const int e = errno;
      ::unlink(temp.c_str());
      return failure + std::strerror(e);
    }
    return "";
  }
  return failure + "no free name for a temporary file";
}

}  // namespace txl::platform
