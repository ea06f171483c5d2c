// Files and directories on POSIX: opendir/readdir, stat, chdir.
#include "platform/files.h"

#include <dirent.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace txl::platform {

bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.c_str()), closedir);
  if (!dir) return false;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    bool is_directory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat info {};
      is_directory = stat((path + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    entries.push_back(DirectoryEntry{name, is_directory});
  }
  return true;
}

bool ChangeDirectory(const std::string& path) { return chdir(path.c_str()) == 0; }

std::vector<std::string> LogicalDrives() { return {}; }

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr)
    return user->pw_dir;
  return "/";
}

std::string ResolveCaseInsensitive(const std::string& path) {
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) == 0) return path;
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::vector<DirectoryEntry> entries;
  if (!ListDirectory(directory, entries)) return path;
  for (const DirectoryEntry& entry : entries) {
    if (strcasecmp(entry.name.c_str(), name.c_str()) == 0)
      return slash == std::string::npos ? entry.name : path.substr(0, slash + 1) + entry.name;
  }
  return path;
}

std::FILE* OpenExisting(const std::string& path, const char* mode) {
  return std::fopen(ResolveCaseInsensitive(path).c_str(), mode);
}

std::FILE* OpenExistingFile(const std::string& path, const char* mode) {
  std::FILE* file = OpenExisting(path, mode);
  struct stat info {};
  if (file != nullptr && (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode))) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

}  // namespace txl::platform
