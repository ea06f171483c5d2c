// Object file reading and the case-blind open (file names of the module's
// world were not case-sensitive: PROG.TXC is found as prog).
#include "download/object_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>

namespace txl::download {
namespace {

bool same_without_case(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return i == a.size() && b[i] == '\0';
}

// A regular file (or anything but a directory) opened for reading.
std::FILE* open_if_file(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
  return std::fopen(path.c_str(), "rb");
}

}  // namespace

std::size_t ObjectFile::read_words(std::uint16_t* words, std::size_t max) {
  std::size_t n = 0;
  if (max > 0 && pending_) {
    words[n++] = *pending_;
    pending_.reset();
  }
  unsigned char pair[2];
  while (n < max && std::fread(pair, 1, 2, file_.get()) == 2) {
    words[n++] = static_cast<std::uint16_t>(pair[0] | pair[1] << 8);
  }
  return n;
}

bool ObjectFile::at_end() {
  if (pending_) return false;
  std::uint16_t w;
  if (read_words(&w, 1) == 0) return true;
  pending_ = w;
  return false;
}

std::FILE* open_binary_file(const std::string& name) {
  if (name.empty()) return nullptr;
  if (std::FILE* f = open_if_file(name)) return f;
  const std::size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : name.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.empty()) return nullptr;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return nullptr;
  std::string found;  // of several matches the first in byte order, so the choice is stable
  while (const dirent* e = ::readdir(d)) {
    if (same_without_case(base, e->d_name) && (found.empty() || found > e->d_name)) found = e->d_name;
  }
  ::closedir(d);
  if (found.empty()) return nullptr;
  return open_if_file(slash == std::string::npos ? found : name.substr(0, slash + 1) + found);
}

}  // namespace txl::download
