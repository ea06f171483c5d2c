// compile: turns one TXL source file into a .TXC object for one module
// channel.  Everything is printed to standard output.
#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "compiler/driver.h"
#include "platform/arguments.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args = txl::platform::command_line_arguments(argc, argv);
  // The long forms answer as other Linux tools do: on standard output with
  // exit status 0.  --help is the -? text (banner and switches) and the two
  // long forms; -? and -H themselves keep their status 1.
  if (std::find(args.begin(), args.end(), "--version") != args.end()) {
    std::cout << txl::version_text(txl::program_name(argv[0]));
    return 0;
  }
  if (std::find(args.begin(), args.end(), "--help") != args.end()) {
    std::istringstream no_input;
    txl::compiler::compile_main({"-?"}, no_input, std::cout);
    std::cout << "  --help          This usage information, exit status 0.\n"
                 "  --version       Print the release number.\n";
    std::cout.flush();
    return 0;
  }
  const int status = txl::compiler::compile_main(args, std::cin, std::cout);
  std::cout.flush();
  return status;
}
