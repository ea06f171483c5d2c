// Whole files by name on POSIX systems: open(2) with O_EXCL and O_NOFOLLOW
// for new outputs, a non-blocking open and fstat for inputs, rename(2),
// which replaces its target.
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace txl::platform {

std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool directory_writable(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

std::FILE* open_regular_file(const std::string& path, FileKind& kind) {
  kind = FileKind::kMissing;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    kind = S_ISDIR(st.st_mode) ? FileKind::kDirectory : FileKind::kOther;
    ::close(fd);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) {
    ::close(fd);
    return nullptr;
  }
  kind = FileKind::kRegular;
  return f;
}

std::FILE* create_new_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "w+b");
  if (f == nullptr) {
    ::close(fd);
    ::unlink(path.c_str());
  }
  return f;
}

bool replace_file(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

OutputTarget output_target(const std::string& name) {
  struct stat st {};
  // A folder is no output either way: moving a file over it fails, which
  // the caller reports as it always has.
  if (::lstat(name.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode)) {
    return OutputTarget::kReplace;
  }
  if (!S_ISREG(st.st_mode)) return OutputTarget::kInPlace;
  // Opening without O_TRUNC changes nothing; it asks the system what it
  // would let this user do (mode, ownership, read-only mounts, immutable
  // files), which a look at the mode bits alone gets wrong for root.
  const int fd = ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return OutputTarget::kRefused;
  ::close(fd);
  return OutputTarget::kReplace;
}

std::FILE* open_in_place(const std::string& name) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) ::close(fd);
  return f;
}

}  // namespace txl::platform
