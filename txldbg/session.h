// A debugging session: one program on one channel of a module of our own,
// in-process and in virtual time, with the debugger attached and the line
// table at hand.  The command line (cli.h, through target.h) and the DAP
// server (dap.h) are both clients of it.
//
// Running: run() turns the module's clock a tick at a time until a stop or
// end comes, nothing more can happen (every channel waits for an event
// that only the outside can bring), or the caller interrupts; with module
// ports on pseudo-terminals, waiting for their input goes on in real time.
#pragma once

#include <functional>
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
#include "txldbg/target.h"

namespace txl::txldbg {

struct SessionOptions {
  std::string program;  // .txl or .txc
  std::string lines;    // the line table of a .txc ("": beside it)
  int channel = 1;
  std::vector<std::pair<int, std::string>> ports;  // --port N=PATH
  std::string attach;                              // --attach PATH: a txlsim's control socket
};

class Session : public Target {
 public:
  Session();
  ~Session() override;
  /// Builds the program, opens the module and loads the program into the
  /// channel, not started yet; false with `error`.
  bool open(const SessionOptions& options, std::string& error);

  emu::Debugger& debugger() { return *debugger_; }
  std::uint32_t ticks() { return link_.module()->ticks(); }

  void start() override;
  bool started() const override { return started_; }
  /// Whether module ports are on pseudo-terminals (input can come while
  /// the module is idle).
  bool has_ports() const { return real_input_; }

  std::vector<emu::StopEvent> run(const std::function<bool()>& interrupted) override;
  /// One tick of the module's clock; `idle` when nothing could happen.
  std::vector<emu::StopEvent> run_tick(bool& idle);

  void add_breakpoint(int channel, std::uint32_t offset) override {
    debugger_->add_breakpoint(channel, offset);
  }
  void remove_breakpoint(int channel, std::uint32_t offset) override {
    debugger_->remove_breakpoint(channel, offset);
  }
  void clear_breakpoints(int channel) override { debugger_->clear_breakpoints(channel); }
  void resume(int channel) override { debugger_->resume(channel); }
  void step(int channel, emu::Step how) override { debugger_->step(channel, how); }
  void run_to(int channel, std::uint32_t offset) override { debugger_->run_to(channel, offset); }
  void pause(int channel) override { debugger_->pause(channel); }
  int add_watch(int reg, std::optional<std::uint16_t> equals) override {
    return debugger_->add_watch(reg, equals);
  }
  bool remove_watch(int number) override { return debugger_->remove_watch(number); }
  std::uint16_t read_register(int reg) override { return debugger_->read_register(reg); }
  void write_register(int reg, std::uint16_t value) override { debugger_->write_register(reg, value); }
  emu::CpuContext context(int channel) override { return debugger_->context(channel); }
  emu::ChannelStatus status(int channel) override { return debugger_->status(channel); }
  std::vector<std::uint32_t> call_chain(int channel) override { return debugger_->call_chain(channel); }

 private:
  sim::RegisterStore store_;
  sim::FrameLog log_;
  sim::ModuleLink link_;
  std::unique_ptr<sim::ModulePorts> ports_;
  std::unique_ptr<emu::Debugger> debugger_;
  bool started_ = false;
  bool real_input_ = false;  // module ports on pseudo-terminals
};

}  // namespace txl::txldbg
