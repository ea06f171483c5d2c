// txlsim's emulated module: the ModuleLink between the store and emu/'s
// Module, the module's ports, and the control socket a debugger attaches
// through.
#include "sim/emulator.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "common/program_info.h"
#include "sim/control_server.h"
#include "sim/module_link.h"
#include "sim/module_ports.h"

namespace txl::sim {

struct Emulator::State {
  State(RegisterStore& store, FrameLog& log) : module(store, log), ports(module, log), control(log) {}
  ModuleLink module;
  ModulePorts ports;
  ControlServer control;  // last: it goes before the module it serves
  bool control_listening = false;
};

Emulator::Emulator(RegisterStore& store, FrameLog& log) : state_(std::make_unique<State>(store, log)) {}

Emulator::~Emulator() = default;

std::string Emulator::unsupported(const SimOptions& options) {
  if (!options.control_path.empty() && !options.run_programs)
    return "--control needs the programs to run (not with --no-run)";
  return "";
}

const char* Emulator::help_note() { return ""; }

const char* Emulator::licence() { return kGpl2Licence; }

bool Emulator::start(const SimOptions& options, std::string& error) {
  if (options.run_programs) {
    if (error = state_->ports.open(options.ports); !error.empty()) return false;
    emu::ModuleOptions mo;
    mo.virtual_time = options.virtual_time;
    mo.trace = options.trace;
    mo.link_port[0] = options.protocol != "tcp";  // the serial front ends serve port 1
    mo.baud = options.baud;                       // the module ports' speed until a program sets one
    // Programs run when the engine passes its self-test; otherwise txlsim
    // says why and serves registers only.
    if (std::string e; !state_->module.open(mo, e)) {
      std::fprintf(stderr, "txlsim: programs do not run: %s\n", e.c_str());
    } else {
      state_->module.module()->start_thread();
    }
  }
  // The --program objects, all read before anything is loaded.
  std::vector<std::pair<int, std::vector<std::uint16_t>>> programs;
  for (const auto& [channel, path] : options.programs) {
    std::vector<std::uint16_t> words;
    if (error = read_object(path, words); !error.empty()) return false;
    programs.emplace_back(channel, std::move(words));
  }
  state_->module.start_up(programs);
  if (state_->control_listening) state_->control.start(state_->module);
  return true;
}

std::string Emulator::listen_control(const std::string& path) {
  std::string e = state_->control.listen(path);
  state_->control_listening = e.empty();
  return e;
}

void Emulator::stop_control() { state_->control.stop(); }

SharedPort* Emulator::front_end_port() { return state_->ports.front_end_port(); }

}  // namespace txl::sim
