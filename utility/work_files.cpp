#include "utility/work_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace txl::utility {
namespace fs = std::filesystem;

namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

std::string ExistingName(const std::string& name) {
  std::error_code error;
  fs::path path(name);
  if (name.empty() || fs::exists(fs::symlink_status(path, error))) return name;
  fs::path directory = path.parent_path();
  std::string wanted = path.filename().string();
  std::vector<std::string> matches;
  for (fs::directory_iterator it(directory.empty() ? fs::path(".") : directory, error), end;
       !error && it != end; it.increment(error)) {
    std::string entry = it->path().filename().string();
    if (SameIgnoringCase(entry, wanted)) matches.push_back(entry);
  }
  if (matches.empty()) return name;
  std::sort(matches.begin(), matches.end());
  return (directory / matches.front()).string();
}

std::FILE* OpenExisting(const std::string& name, const char* mode) {
  return std::fopen(ExistingName(name).c_str(), mode);
}

bool RemoveExisting(const std::string& name) { return std::remove(ExistingName(name).c_str()) == 0; }

bool ReadPiece(std::FILE* file, std::string& piece) {
  char buffer[80];
  if (std::fgets(buffer, sizeof buffer, file) == nullptr) return false;
  piece = buffer;
  return true;
}

std::string WithoutLineEnd(const std::string& piece) {
  std::string text = piece;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace txl::utility
