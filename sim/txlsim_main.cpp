// txlsim: the virtual TXL module.  Parses the options, goes into the
// background with --daemon, builds the register store and the emulated
// module where the build has one, runs the chosen front end until it is
// asked to stop (with --also-tcp a Modbus TCP server beside it on a thread
// of its own, with --control a debugger's socket on another), then saves
// the loaded programs.
#include <cstdio>
#include <filesystem>
#include <thread>

#include "common/program_info.h"
#include "common/utf8_path.h"
#include "platform/arguments.h"
#include "platform/daemon.h"
#include "platform/file_io.h"
#include "platform/serial.h"
#include "platform/service.h"
#include "sim/emulator.h"
#include "sim/frame_log.h"
#include "sim/front_end.h"
#include "sim/link_lock.h"
#include "sim/modbus_tcp_server.h"
#include "sim/register_store.h"
#include "sim/sim_options.h"

namespace {

// What this system or this build cannot do of `options`, or "".
std::string refused(const txl::sim::SimOptions& options) {
  namespace platform = txl::platform;
  const bool serial = options.protocol != "tcp";
  if (std::string e = txl::sim::Emulator::unsupported(options); !e.empty()) return e;
  if (options.daemon && !platform::can_daemonize()) return "--daemon: this system has no background sessions";
  if (!options.device.empty() && !options.link_path.empty())
    return "--link names the pseudo-terminal, and --device serves a port in its place";
  if (!options.device.empty() && !serial) return "--device needs a serial front end";
  if (serial && options.device.empty() && !platform::pseudo_terminals_available())
    return "this system has no pseudo-terminals: give the serial front end a port with --device COMn:";
  if (!options.link_path.empty() && !platform::pseudo_terminals_available())
    return "--link: this system has no pseudo-terminals";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace txl::sim;
  SimOptions options;
  std::string error;
  switch (parse_sim_options(txl::platform::command_line_arguments(argc, argv), options, error)) {
    case SimParse::kHelp:
      std::fputs(sim_usage(), stdout);
      std::fputs(Emulator::help_note(), stdout);
      return 0;
    case SimParse::kBadUsage:
      std::fprintf(stderr, "txlsim: %s\n%s", error.c_str(), txl::help_hint("txlsim").c_str());
      return 2;
    case SimParse::kVersion:
      std::fputs(txl::version_text("txlsim", Emulator::licence()).c_str(), stdout);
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
  if (const std::string e = refused(options); !e.empty()) {
    std::fprintf(stderr, "txlsim: %s\n%s", e.c_str(), txl::help_hint("txlsim").c_str());
    return 2;
  }
  // The programs are saved on the way out: a folder that is not there must
  // be found now, not after they are lost.
  if (!options.save_dir.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(txl::utf8_path(options.save_dir), ec)) {
      std::fprintf(stderr, "txlsim: --save-dir %s is not a directory\n%s", options.save_dir.c_str(),
                   txl::help_hint("txlsim").c_str());
      return 2;
    }
    if (!txl::platform::directory_writable(options.save_dir)) {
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
  txl::platform::WakeEvent stop;
  if (!stop.valid()) {
    std::fprintf(stderr, "txlsim: cannot make the stop event\n");
    return 1;
  }
  txl::platform::signal_on_stop_request(stop);

  Emulator emulator(store, log);
  // The debugger's socket: a path that is refused ends txlsim before ready.
  if (!options.control_path.empty()) {
    if (std::string e = emulator.listen_control(options.control_path); !e.empty()) {
      std::fprintf(stderr, "txlsim: --control: %s\n", e.c_str());
      return 2;
    }
  }
  if (!emulator.start(options, error)) {
    std::fprintf(stderr, "txlsim: %s\n", error.c_str());
    return 1;
  }

  SimContext context{options, store, log, stop};
  context.program_port = emulator.front_end_port();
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
      const std::string pid = std::to_string(txl::platform::process_id()) + "\n";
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
  int status = front_end->run(context);
  emulator.stop_control();  // before the module goes: a client's detach runs on its thread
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
    std::filesystem::remove(txl::utf8_path(options.pid_file), ec);
  }
  return status;
}
