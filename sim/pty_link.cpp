#include "sim/pty_link.h"

#include <filesystem>
#include <system_error>

namespace txl::sim {

std::string make_link(const std::string& path, const std::string& target) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (fs::exists(st)) {
    if (!fs::is_symlink(st)) return path + " exists and is not a symbolic link";
    fs::remove(path, ec);
  }
  fs::create_symlink(target, path, ec);
  if (ec) return "cannot make " + path + ": " + ec.message();
  return "";
}

}  // namespace txl::sim
