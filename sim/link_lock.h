// The lock that keeps two txlsim processes off one --link path: an
// exclusive flock on PATH.lock, held for as long as the module runs, with
// the holder's pid in it.  A module that was killed leaves the file behind
// but not the lock, so the next one takes over.
#pragma once

#include <string>

namespace txl::sim {

class LinkLock {
 public:
  LinkLock() = default;
  ~LinkLock();
  LinkLock(const LinkLock&) = delete;
  LinkLock& operator=(const LinkLock&) = delete;

  /// Takes the lock for `link_path`; "" or why not ("PATH is served by
  /// another txlsim (pid N)").
  std::string take(const std::string& link_path);

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace txl::sim
