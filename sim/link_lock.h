// The lock that keeps two txlsim processes off one --link path: the
// platform's FileLock on PATH.lock, held for as long as the module runs.
#pragma once

#include <string>

#include "platform/file_lock.h"

namespace txl::sim {

class LinkLock {
 public:
  /// Takes the lock for `link_path`; "" or why not ("PATH is served by
  /// another txlsim (pid N)").
  std::string take(const std::string& link_path);

 private:
  platform::FileLock lock_;
};

}  // namespace txl::sim
