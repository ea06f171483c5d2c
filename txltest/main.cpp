// txltest: runs scenario files against TXL programs on the emulated module.
#include <iostream>
#include <string>
#include <vector>

#include "txltest/cli.h"

int main(int argc, char** argv) {
  return txl::txltest::run_txltest(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
