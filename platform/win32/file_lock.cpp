#include "platform/file_lock.h"

namespace txl::platform {

FileLock::~FileLock() = default;

FileLock::Take FileLock::take(const std::string& path, std::string&, std::string& error) {
  error = "cannot lock " + path + ": no file locks for txlsim on Windows";
  return Take::kFailed;
}

}  // namespace txl::platform
