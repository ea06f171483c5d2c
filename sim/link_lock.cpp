#include "sim/link_lock.h"

namespace txl::sim {

std::string LinkLock::take(const std::string& link_path) {
  std::string holder, error;
  switch (lock_.take(link_path + ".lock", holder, error)) {
    case platform::FileLock::Take::kTaken:
      return "";
    case platform::FileLock::Take::kHeld:
      return link_path + " is served by another txlsim" + (holder.empty() ? "" : " (pid " + holder + ")");
    case platform::FileLock::Take::kFailed:
      break;
  }
  return error;
}

}  // namespace txl::sim
