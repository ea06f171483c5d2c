// compile: turns one TXL source file into a .TXC object for one module
// channel.  Everything is printed to standard output.
#include <iostream>
#include <string>
#include <vector>

#include "compiler/driver.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = txl::compiler::compile_main(args, std::cin, std::cout);
  std::cout.flush();
  return status;
}
