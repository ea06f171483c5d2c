// txlsim: the virtual TXL module.  Parses the options, goes into the
// background with --daemon, builds the register store, runs the chosen
// front end until SIGTERM or SIGINT (with --also-tcp a Modbus TCP server
// beside it on a thread of its own, with --control a debugger's socket on
// another), then saves the loaded programs.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "common/program_info.h"
#include "platform/daemon.h"
#include "platform/file_io.h"
#include "platform/serial.h"
#include "sim/control_server.h"
#include "sim/frame_log.h"
#include "sim/front_end.h"
#include "sim/link_lock.h"
#include "sim/modbus_tcp_server.h"
#include "sim/module_link.h"
#include "sim/module_ports.h"
#include "sim/register_store.h"
#include "sim/sim_options.h"

namespace {

const txl::platform::WakeEvent* stop_event = nullptr;

extern "C" void on_signal(int) {
  if (stop_event != nullptr) stop_event->signal();  // a write(): safe in a handler
}

// The --program objects, read before anything is loaded.
bool read_programs(const txl::sim::SimOptions& options,
                   std::vector<std::pair<int, std::vector<std::uint16_t>>>& programs) {
  for (const auto& [channel, path] : options.programs) {
    std::vector<std::uint16_t> words;
    if (std::string e = txl::sim::read_object(path, words); !e.empty()) {
      std::fprintf(stderr, "txlsim: %s\n", e.c_str());
      return false;
    }
    programs.emplace_back(channel, std::move(words));
  }
  return true;
}

// Programs run when the engine passes its self-test; otherwise txlsim
// says why and serves registers only.
void start_module(const txl::sim::SimOptions& options, txl::sim::ModuleLink& module) {
  txl::emu::ModuleOptions mo;
  mo.virtual_time = options.virtual_time;
  mo.trace = options.trace;
  mo.link_port[0] = options.protocol != "tcp";  // the serial front ends serve port 1
  mo.baud = options.baud;                       // the module ports' speed until a program sets one
  std::string error;
  if (!module.open(mo, error)) {
    std::fprintf(stderr, "txlsim: programs do not run: %s\n", error.c_str());
    return;
  }
  module.module()->start_thread();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace txl::sim;
  SimOptions options;
  std::string error;
  switch (parse_sim_options(argc, argv, options, error)) {
    case SimParse::kHelp:
      std::fputs(sim_usage(), stdout);
      return 0;
    case SimParse::kBadUsage:
      std::fprintf(stderr, "txlsim: %s\n%s", error.c_str(), txl::help_hint("txlsim").c_str());
      return 2;
    case SimParse::kVersion:
      std::fputs(txl::version_text("txlsim", txl::kGpl2Licence).c_str(), stdout);
      return 0;
    case SimParse::kRun:
      break;
  }
  const FrontEnd* front_end = find_front_end(options.protocol);
  if (front_end == nullptr) {
    std::fprintf(stderr, "txlsim: unknown protocol %s\n", options.protocol.c_str());
    return 2;
  }
  if (options.also_tcp >= 0 && options.protocol == "tcp") {
    std::fprintf(stderr, "txlsim: --also-tcp needs a serial front end (--protocol tcp serves TCP alone)\n%s",
                 txl::help_hint("txlsim").c_str());
    return 2;
  }
  if (!options.control_path.empty() && !options.run_programs) {
    std::fprintf(stderr, "txlsim: --control needs the programs to run (not with --no-run)\n%s",
                 txl::help_hint("txlsim").c_str());
    return 2;
  }
  // The programs are saved on the way out: a folder that is not there must
  // be found now, not after they are lost.
  if (!options.save_dir.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(options.save_dir, ec)) {
      std::fprintf(stderr, "txlsim: --save-dir %s is not a directory\n%s", options.save_dir.c_str(),
                   txl::help_hint("txlsim").c_str());
      return 2;
    }
    if (::access(options.save_dir.c_str(), W_OK) != 0) {
      std::fprintf(stderr, "txlsim: --save-dir %s is not writable\n%s", options.save_dir.c_str(),
                   txl::help_hint("txlsim").c_str());
      return 2;
    }
  }
  // From here on a failure to start reaches the daemon's parent, which
  // passes it on and exits with its status.
  txl::platform::DaemonLink daemon;
  if (options.daemon) {
    if (std::string e = txl::platform::daemonize(daemon); !e.empty()) {
      std::fprintf(stderr, "txlsim: cannot go into the background: %s\n", e.c_str());
      return 1;
    }
  }
  LinkLock link_lock;
  if (!options.link_path.empty()) {
    if (std::string e = link_lock.take(options.link_path); !e.empty()) {
      std::fprintf(stderr, "txlsim: %s\n", e.c_str());
      return 1;
    }
  }
  RegisterStore store(options.module);
  for (const auto& [reg, value] : options.presets)
    store.write(reg, std::span<const std::uint16_t>(&value, 1));
  FrameLog log;
  if (!options.log_file.empty()) {
    if (std::string e = log.open(options.log_file); !e.empty()) {
      std::fprintf(stderr, "txlsim: %s\n", e.c_str());
      return 1;
    }
  }
  // The debugger's socket: a path that is refused ends txlsim before ready.
  ControlServer control(log);
  if (!options.control_path.empty()) {
    if (std::string e = control.listen(options.control_path); !e.empty()) {
      std::fprintf(stderr, "txlsim: --control: %s\n", e.c_str());
      return 2;
    }
  }
  txl::platform::WakeEvent stop;
  if (!stop.valid()) {
    std::fprintf(stderr, "txlsim: cannot make the stop event\n");
    return 1;
  }
  stop_event = &stop;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  ModuleLink module(store, log);
  ModulePorts ports(module, log);
  if (options.run_programs) {
    if (std::string e = ports.open(options.ports); !e.empty()) {
      std::fprintf(stderr, "txlsim: %s\n", e.c_str());
      return 1;
    }
    start_module(options, module);
  }
  std::vector<std::pair<int, std::vector<std::uint16_t>>> programs;
  if (!read_programs(options, programs)) return 1;
  module.start_up(programs);

  SimContext context{options, store, log, stop};
  context.program_port = ports.front_end_port();
  // --also-tcp: a watcher beside the serial link.  The faults and the
  // silence asked for are the serial line's, not this server's.
  SimOptions tcp_options = options;
  tcp_options.faults = {};
  tcp_options.silent = false;
  SimContext tcp_context{tcp_options, store, log, stop};
  txl::platform::Socket tcp_listener;
  if (options.also_tcp >= 0 &&
      !listen_modbus_tcp(tcp_context, options.also_tcp, tcp_listener, context.also_listening))
    return 1;
  bool pid_written = false;
  bool ready_failed = false;
  context.ready = [&] {
    if (!options.pid_file.empty()) {
      const std::string pid = std::to_string(::getpid()) + "\n";
      const std::string e = txl::platform::write_file_replacing(
          options.pid_file,
          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(pid.data()), pid.size()));
      if (!e.empty()) {
        std::fprintf(stderr, "txlsim: %s\n", e.c_str());
        ready_failed = true;
        stop.signal();
        return false;
      }
      pid_written = true;
    }
    if (options.daemon) txl::platform::daemon_ready(daemon, options.log_file);
    return true;
  };
  std::thread tcp_server;
  if (tcp_listener.valid()) tcp_server = std::thread([&] { serve_modbus_tcp(tcp_context, tcp_listener); });
  if (!options.control_path.empty()) control.start(module);
  int status = front_end->run(context);
  control.stop();  // before the module goes: a client's detach runs on its thread
  if (tcp_server.joinable()) {
    stop.signal();  // the serial front end may have ended on an error of its own
    tcp_server.join();
  }
  if (ready_failed) status = 1;
  if (!options.save_dir.empty()) {
    if (std::string e = store.save_programs(options.save_dir); !e.empty()) {
      std::fprintf(stderr, "txlsim: %s\n", e.c_str());
      status = 1;
    }
  }
  if (pid_written) {  // last: its going means the module is done
    std::error_code ec;
    std::filesystem::remove(options.pid_file, ec);
  }
  return status;
}
