// txlsw: the TXL development and utility program.
#include <cstdio>
#include <cstring>

#include "common/program_info.h"
#include "utility/main_program.h"

namespace {

constexpr const char* kHelp =
    "Usage: txlsw [KEYS...]\n"
    "The TXL development and utility program: edit, compile and download module\n"
    "programs, view registers, talk to a port.  It needs a terminal of at least\n"
    "80 x 24 (on 24 rows the bottom help line is left out) and keeps its\n"
    "settings in TXLSW.STP in the current directory.\n"
    "\n"
    "Every argument is played into the keyboard as if typed at the start, so\n"
    "that a run can be scripted: \"txlsw DC/R\" opens Development and chooses\n"
    "Compile.  In an argument /R is Enter, /E is Escape and /D is Delete.\n"
    "\n"
    "  --help      print this text and exit\n"
    "  --version   print the release number and exit\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs(txl::version_text(txl::program_name(argv[0])).c_str(), stdout);
      return 0;
    }
  }
  return txl::utility::RunTxlsw(argc, argv);
}
