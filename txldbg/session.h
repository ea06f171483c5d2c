// A debugging session: one program on one channel of a module of our own,
// in-process and in virtual time, with the debugger attached and the line
// table at hand.  The command line (cli.h) and the DAP server (dap.h) are
// both clients of it.
//
// Running: run() turns the module's clock a tick at a time until a stop or
// end comes, nothing more can happen (every channel waits for an event
// that only the outside can bring), or the caller interrupts; with module
// ports on pseudo-terminals, waiting for their input goes on in real time.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emu/debugger.h"
#include "sim/frame_log.h"
#include "sim/module_link.h"
#include "sim/module_ports.h"
#include "sim/register_store.h"
#include "txldbg/program.h"

namespace txl::txldbg {

struct SessionOptions {
  std::string program;  // .txl or .txc
  std::string lines;    // the line table of a .txc ("": beside it)
  int channel = 1;
  std::vector<std::pair<int, std::string>> ports;  // --port N=PATH
};

class Session {
 public:
  Session();
  ~Session();
  /// Builds the program, opens the module and loads the program into the
  /// channel, not started yet; false with `error`.
  bool open(const SessionOptions& options, std::string& error);

  emu::Debugger& debugger() { return *debugger_; }
  const Program& program() const { return program_; }
  int channel() const { return channel_; }
  std::uint32_t ticks() { return link_.module()->ticks(); }

  /// Starts the program's channel from its beginning (again).
  void start();
  bool started() const { return started_; }
  /// Whether module ports are on pseudo-terminals (input can come while
  /// the module is idle).
  bool has_ports() const { return real_input_; }

  /// Runs until stops or ends come (returned), or nothing more can happen
  /// (empty), or `interrupted()` turns true (the channel is paused).
  std::vector<emu::StopEvent> run(const std::function<bool()>& interrupted);
  /// One tick of the module's clock; `idle` when nothing could happen.
  std::vector<emu::StopEvent> run_tick(bool& idle);

  /// "FILE:LINE" of a code offset of the program.
  std::string place(std::uint32_t offset) const;
  /// The text of line `line` (from 1) of file `file` of the line table, ""
  /// when it cannot be read.
  std::string source_text(int file, int line);
  /// The number of lines of file `file` (0 when unreadable).
  int source_size(int file);

 private:
  const std::vector<std::string>* file_lines(int file);

  sim::RegisterStore store_;
  sim::FrameLog log_;
  sim::ModuleLink link_;
  std::unique_ptr<sim::ModulePorts> ports_;
  std::unique_ptr<emu::Debugger> debugger_;
  Program program_;
  int channel_ = 1;
  bool started_ = false;
  bool real_input_ = false;  // module ports on pseudo-terminals
  std::map<int, std::optional<std::vector<std::string>>> sources_;
};

}  // namespace txl::txldbg
