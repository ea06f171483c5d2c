// txlload: downloads a compiled object into a module channel.
#include <cstdio>
#include <string>
#include <vector>

#include "download/loader.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return txl::download::run_loader(args, stdin, stdout);
}
