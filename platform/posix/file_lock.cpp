#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace txl::platform {

FileLock::~FileLock() {
  if (fd_ < 0) return;
  // Removed while still held, so a program that starts now either sees the
  // lock or makes a new file.
  ::unlink(path_.c_str());
  ::close(fd_);
}

FileLock::Take FileLock::take(const std::string& path, std::string& holder, std::string& error) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      error = "cannot make " + path + ": " + std::strerror(errno);
      return Take::kFailed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      char pid[24] = {};
      const ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
      ::close(fd);
      holder = n > 0 ? std::string(pid, static_cast<std::size_t>(n)) : "";
      while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
      return Take::kHeld;
    }
    // The holder before us may have removed the file between our open and
    // our lock: then the lock is on a file nobody else will see.
    struct stat held, now;
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &now) == 0 && held.st_ino == now.st_ino &&
        held.st_dev == now.st_dev) {
      // The pid is only for the next program's message: the lock holds
      // whether or not it could be written.
      const std::string pid = std::to_string(::getpid()) + "\n";
      [[maybe_unused]] const bool written =
          ::ftruncate(fd, 0) == 0 &&
          ::pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
      path_ = path;
      fd_ = fd;
      return Take::kTaken;
    }
    ::close(fd);
  }
  error = "cannot lock " + path;
  return Take::kFailed;
}

}  // namespace txl::platform
