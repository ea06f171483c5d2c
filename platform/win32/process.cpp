// Spawn-and-wait over CreateProcessW.  No shell: the arguments are joined
// into one command line quoted so that the C runtime's parser (and
// CommandLineToArgvW) give the child exactly the strings it was passed.
// As on POSIX, only the standard handles change for a redirected child,
// and the parent ignores Ctrl-C and Ctrl-Break while it waits, so that
// they end the child only.
#include "platform/process.h"

#include <windows.h>

#include <cerrno>

#include "platform/win32/wide.h"

namespace txl::platform {

const char kProgramSuffix[] = ".exe";
const char kSystemEditor[] = "notepad";
const char kNullDevice[] = "NUL";

namespace {

// Appends one argument as the C runtime reads it back: bare when it has no
// blank, tab or quote; else in quotes, each quote after its backslashes
// doubled plus one, and the backslashes before the closing quote doubled.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
      return ENOEXEC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

// An inheritable handle on `path`, for the child's standard input (read)
// or output (created or emptied).
HANDLE OpenForChild(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(win32::widen(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

BOOL WINAPI IgnoreInterrupt(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

// The standard handles the child gets, closing those opened for it.
class ChildHandles {
 public:
  ~ChildHandles() {
    for (HANDLE h : opened_) CloseHandle(h);
  }
  // The file at `path`, or this process's own handle when `path` is empty;
  // false when the file cannot be opened.
  bool Take(const std::string& path, bool write, DWORD own, HANDLE& out) {
    if (path.empty()) {
      out = GetStdHandle(own);
      return true;
    }
    out = OpenForChild(path, write);
    if (out == INVALID_HANDLE_VALUE) return false;
    opened_.push_back(out);
    return true;
  }

 private:
  std::vector<HANDLE> opened_;
};

}  // namespace

SpawnResult SpawnAndWait(const std::vector<std::string>& argv, const std::string& stdout_path,
                         const std::string& stderr_path) {
  SpawnResult result;
  // The program name is read up to its closing quote, without escapes, so a
  // quote in it cannot be passed.
  if (argv.empty() || argv[0].empty() || argv[0].find('"') != std::string::npos) {
    result.start_error = EINVAL;
    return result;
  }
  std::wstring line = L"\"" + win32::widen(argv[0]) + L"\"";
  for (std::size_t i = 1; i < argv.size(); ++i) {
    line += L' ';
    AppendQuoted(line, win32::widen(argv[i]));
  }

  const bool redirected = !stdout_path.empty() || !stderr_path.empty();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  ChildHandles handles;
  if (redirected) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    const std::string input = stdout_path.empty() ? std::string() : std::string(kNullDevice);
    if (!handles.Take(input, false, STD_INPUT_HANDLE, startup.hStdInput) ||
        !handles.Take(stdout_path, true, STD_OUTPUT_HANDLE, startup.hStdOutput) ||
        !handles.Take(stderr_path, true, STD_ERROR_HANDLE, startup.hStdError)) {
      result.start_error = ErrnoOf(GetLastError());
      return result;
    }
  }

  PROCESS_INFORMATION child{};
  SetConsoleCtrlHandler(IgnoreInterrupt, TRUE);
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, redirected ? TRUE : FALSE, 0, nullptr, nullptr,
                      &startup, &child)) {
    result.start_error = ErrnoOf(GetLastError());
    SetConsoleCtrlHandler(IgnoreInterrupt, FALSE);
    return result;
  }
  CloseHandle(child.hThread);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hProcess);
  SetConsoleCtrlHandler(IgnoreInterrupt, FALSE);
  result.exit_status = static_cast<int>(status);
  return result;
}

std::string ExecutableDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return ".";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return ".";
  return win32::narrow(path.substr(0, slash == 2 && path[1] == L':' ? 3 : slash));
}

}  // namespace txl::platform
