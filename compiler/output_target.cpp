#include "compiler/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace txl::compiler {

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

}  // namespace txl::compiler
