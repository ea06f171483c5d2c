// The wide command line split as the C runtime splits it
// (CommandLineToArgvW), each argument converted to UTF-8.
#include "platform/arguments.h"

#include <windows.h>
// (after windows.h, which it needs)
#include <shellapi.h>

#include "platform/win32/wide.h"

namespace txl::platform {

std::vector<std::string> command_line_arguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(win32::narrow(wide[i]));
  LocalFree(wide);
  return args;
}

}  // namespace txl::platform
