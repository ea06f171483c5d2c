// A child for the process tests: prints each argument as the C runtime
// split it ("argv [...]") and as this tree reads it ("args [...]"), how many
// bytes its standard input held, and a line on its standard error.  A first
// argument "--exit=N" makes it end with status N without reading its input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/arguments.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) std::printf("argv [%s]\n", argv[i]);
  for (const std::string& arg : txl::platform::command_line_arguments(argc, argv))
    std::printf("args [%s]\n", arg.c_str());
  std::fputs("to stderr\n", stderr);
  if (argc > 1 && std::strncmp(argv[1], "--exit=", 7) == 0) return std::atoi(argv[1] + 7);
  long input = 0;
  while (std::getchar() != EOF) ++input;
  std::printf("stdin %ld\n", input);
  return 0;
}
