// txlsim without the emulated module (the Windows build): the registers
// are served, downloads land in them as in a module, and nothing runs.
#include "common/program_info.h"
#include "sim/emulator.h"

namespace txl::sim {

struct Emulator::State {};

Emulator::Emulator(RegisterStore&, FrameLog&) {}

Emulator::~Emulator() = default;

std::string Emulator::unsupported(const SimOptions& options) {
  const char* option = !options.programs.empty()       ? "--program"
                       : !options.ports.empty()        ? "--port"
                       : options.virtual_time          ? "--virtual-time"
                       : options.trace                 ? "--trace"
                       : !options.control_path.empty() ? "--control"
                                                       : nullptr;
  if (option == nullptr) return "";
  return std::string(option) + " needs the emulated module, which this txlsim has not got (registers only)";
}

const char* Emulator::help_note() {
  return "\n"
         "This txlsim serves registers only: it has no emulated module, so programs\n"
         "downloaded into it do not run (the 68000 engine, Unicorn, has no build for\n"
         "Windows), and --program, --port, --virtual-time, --trace and --control (a\n"
         "debugger's socket) are refused.  The serial front ends serve an existing\n"
         "port (--device COMn:); there are no pseudo-terminals, --link and --daemon.\n"
         "Ctrl-C stops it.\n";
}

const char* Emulator::licence() { return kMitLicence; }

bool Emulator::start(const SimOptions&, std::string&) { return true; }

std::string Emulator::listen_control(const std::string&) { return "a debugger needs the emulated module"; }

void Emulator::stop_control() {}

SharedPort* Emulator::front_end_port() { return nullptr; }

}  // namespace txl::sim
