// Files and directories on Windows: FindFirstFileW, SetCurrentDirectoryW,
// GetLogicalDrives, _wfopen.  The file system ignores case itself, so a name resolves to
// itself.
#include "platform/files.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>

#include "platform/win32/wide.h"

namespace txl::platform {

bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(win32::widen(path + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    entries.push_back(DirectoryEntry{win32::narrow(found.cFileName),
                                     (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return true;
}

bool ChangeDirectory(const std::string& path) {
  if (SetCurrentDirectoryW(win32::widen(path).c_str())) return true;
  errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
  return false;
}

std::vector<std::string> LogicalDrives() {
  std::vector<std::string> drives;
  const DWORD present = GetLogicalDrives();
  for (int i = 0; i < 26; ++i)
    if ((present >> i) & 1) drives.push_back(std::string(1, static_cast<char>('A' + i)) + ":");
  return drives;
}

std::string HomeDirectory() {
  if (const wchar_t* home = _wgetenv(L"USERPROFILE"); home != nullptr && *home != L'\0')
    return win32::narrow(home);
  return "C:\\";
}

std::string ResolveCaseInsensitive(const std::string& path) { return path; }

std::FILE* OpenExisting(const std::string& path, const char* mode) {
  return _wfopen(win32::widen(path).c_str(), win32::widen(mode).c_str());
}

std::FILE* OpenExistingFile(const std::string& path, const char* mode) {
  const DWORD attributes = GetFileAttributesW(win32::widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return nullptr;
  return OpenExisting(path, mode);
}

}  // namespace txl::platform
