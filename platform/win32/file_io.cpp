// Whole files by name on Windows: CreateFileW (CREATE_NEW for new outputs,
// which never opens an existing name or a reparse point in its place),
// GetFileType to tell disk files from devices and pipes, and MoveFileExW
// with MOVEFILE_REPLACE_EXISTING.  The handles become C streams in binary
// mode (_open_osfhandle with _O_BINARY), so no CR LF or Ctrl-Z translation.
#include "platform/file_io.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "platform/win32/wide.h"

namespace txl::platform {

namespace {

std::FILE* stream_of(HANDLE handle, int flags, const char* mode) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, mode);
  if (f == nullptr) _close(fd);
  return f;
}

}  // namespace

std::FILE* open_file(const std::string& path, const char* mode) {
  return _wfopen(win32::widen(path).c_str(), win32::widen(mode).c_str());
}

bool directory_writable(const std::string& path) { return _waccess(win32::widen(path).c_str(), 2) == 0; }

std::FILE* open_regular_file(const std::string& path, FileKind& kind) {
  kind = FileKind::kMissing;
  const std::wstring name = win32::widen(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    kind = FileKind::kDirectory;
    return nullptr;
  }
  HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    kind = FileKind::kOther;
    return nullptr;
  }
  std::FILE* f = stream_of(handle, _O_RDONLY, "rb");
  if (f != nullptr) kind = FileKind::kRegular;
  return f;
}

std::FILE* create_new_file(const std::string& path) {
  const std::wstring name = win32::widen(path);
  HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
    return nullptr;
  }
  std::FILE* f = stream_of(handle, _O_RDWR, "w+b");
  if (f == nullptr) DeleteFileW(name.c_str());
  return f;
}

bool replace_file(const std::string& from, const std::string& to) {
  return MoveFileExW(win32::widen(from).c_str(), win32::widen(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool remove_file(const std::string& path) { return DeleteFileW(win32::widen(path).c_str()) != 0; }

OutputTarget output_target(const std::string& name) {
  const std::wstring wide = win32::widen(name);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return OutputTarget::kReplace;
  }
  // Opening for writing without truncating asks the system what this user
  // may do (the read-only attribute, access rights); a device such as NUL
  // opens and is not a disk file.
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return OutputTarget::kRefused;
  const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
  CloseHandle(handle);
  return disk ? OutputTarget::kReplace : OutputTarget::kInPlace;
}

std::FILE* open_in_place(const std::string& name) {
  HANDLE handle = CreateFileW(win32::widen(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return stream_of(handle, _O_WRONLY, "wb");
}

}  // namespace txl::platform
