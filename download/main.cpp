// txlload: downloads a compiled object into a module channel.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "download/loader.h"
#include "platform/arguments.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = txl::platform::command_line_arguments(argc, argv);
  // The long forms: --help is the -? synopsis and the two long forms.
  if (std::find(args.begin(), args.end(), "--version") != args.end()) {
    std::fputs(txl::version_text(txl::program_name(argv[0])).c_str(), stdout);
    return 0;
  }
  if (std::find(args.begin(), args.end(), "--help") != args.end()) {
    const int status = txl::download::run_loader({"-?"}, stdin, stdout);
    std::fputs(
        "  --help    Display this help message.\n"
        "  --version Print the release number.\n",
        stdout);
    return status;
  }
  return txl::download::run_loader(args, stdin, stdout);
}
