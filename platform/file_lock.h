// An exclusive lock held on a file for as long as the holder runs, with
// the holder's process id in the file, for the next program's message.
// On Linux it is a flock, so a program that was killed leaves the file
// behind but not the lock, and the next one takes over.  Windows has no
// use for it here (txlsim's --link, the one user, names a
// pseudo-terminal) and says so.
#pragma once

#include <string>

namespace txl::platform {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();  // removes the file, then lets the lock go
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  enum class Take { kTaken, kHeld, kFailed };
  /// Takes the lock of `path`, making the file (never through a symbolic
  /// link).  kHeld: another process holds it, `holder` its process id as
  /// written there (may be empty); kFailed: `error` says why.
  Take take(const std::string& path, std::string& holder, std::string& error);

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace txl::platform
