// The emulated module behind txlsim's register store, where the build has
// one.  emulator.cpp runs the downloaded programs on emu/; no_emulator.cpp,
// the Windows build's (Unicorn, the 68000 engine, has no MinGW-w64 build),
// serves registers only and refuses the options that need programs.
#pragma once

#include <memory>
#include <string>

#include "sim/frame_log.h"
#include "sim/register_store.h"
#include "sim/shared_port.h"
#include "sim/sim_options.h"

namespace txl::sim {

class Emulator {
 public:
  Emulator(RegisterStore& store, FrameLog& log);
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  /// What of `options` this build cannot do ("--program: ..."), or "".
  static std::string unsupported(const SimOptions& options);
  /// What the help text adds about this build ("" or a paragraph).
  static const char* help_note();
  /// The licence the program is distributed under (the GPL-2 when it
  /// links Unicorn).
  static const char* licence();

  /// Opens the module ports and starts the module (unless --no-run), then
  /// loads the --program objects and autostarts; false with `error`.  A
  /// module whose engine fails its self-test is reported on standard error
  /// and the registers are served without it.
  bool start(const SimOptions& options, std::string& error);
  /// --control PATH, before start(): makes the debugger's socket, which
  /// start() then serves; "" or what is wrong with the path.
  std::string listen_control(const std::string& path);
  /// Detaches a debugger and closes its socket (before the module goes).
  void stop_control();
  /// Module port 1 when the serial front end carries it, else nullptr.
  SharedPort* front_end_port();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace txl::sim
