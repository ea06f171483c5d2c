// A stand-in text editor for the tests of programs that hand the console to
// another: reads one line typed on its standard input and appends it to
// the file named by its last argument.
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  char line[256];
  if (std::fgets(line, sizeof line, stdin) == nullptr) return 1;
  std::FILE* file = std::fopen(argv[argc - 1], "ab");
  if (file == nullptr) return 1;
  std::fputs(line, file);
  return std::fclose(file) == 0 ? 0 : 1;
}
