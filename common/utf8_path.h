// A file name as this tree holds every name, UTF-8 in a std::string, as a
// std::filesystem::path.  A path made from a std::string takes it in the
// system's code page on Windows; this one takes it as UTF-8 everywhere.
#pragma once

#include <filesystem>
#include <string>

namespace txl {

/// `name` as a path; an empty path for a name that is not UTF-8 where the
/// system must convert it (Windows), which names no file.
inline std::filesystem::path utf8_path(const std::string& name) {
  try {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
  } catch (const std::filesystem::filesystem_error&) {
    return {};
  }
}

}  // namespace txl
