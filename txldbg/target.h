// What txldbg's command line debugs: one program on one channel of a
// module, in one of two places.  A Session (session.h) runs a module of its
// own in-process, in virtual time; an AttachedSession (attached.h) talks to
// a running txlsim over its control socket, whose module runs in real time.
// The calls are the module debugger's (emu/debugger.h); the program, its
// line table and its source text are the client's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "emu/debugger.h"
#include "txldbg/program.h"

namespace txl::txldbg {

class Target {
 public:
  virtual ~Target() = default;

  const Program& program() const { return program_; }
  int channel() const { return channel_; }
  /// "FILE:LINE" of a code offset of the program.
  std::string place(std::uint32_t offset) const;
  /// The text of line `line` (from 1) of file `file` of the line table, ""
  /// when it cannot be read.
  std::string source_text(int file, int line);
  /// The number of lines of file `file` (0 when unreadable).
  int source_size(int file);

  /// Starts the program's channel from its beginning (again); attached,
  /// where the module already runs the program, lets the channel go on.
  virtual void start() = 0;
  virtual bool started() const = 0;
  /// Runs until stops or ends come (returned), or nothing more can happen
  /// (empty), or `interrupted()` turns true (the channel is paused).
  virtual std::vector<emu::StopEvent> run(const std::function<bool()>& interrupted) = 0;
  /// Whether the module is a running txlsim's, which txldbg attached to.
  virtual bool attached() const { return false; }
  /// Attached: detaches, and the module runs on.
  virtual void detach() {}
  /// Why the module can no longer be reached, "" while it can.
  virtual std::string lost() const { return ""; }

  // The module debugger's calls (emu::Debugger).
  virtual void add_breakpoint(int channel, std::uint32_t offset) = 0;
  virtual void remove_breakpoint(int channel, std::uint32_t offset) = 0;
  virtual void clear_breakpoints(int channel) = 0;
  virtual void resume(int channel) = 0;
  virtual void step(int channel, emu::Step how) = 0;
  virtual void run_to(int channel, std::uint32_t offset) = 0;
  virtual void pause(int channel) = 0;
  /// The watch's number (from 1), 0 when it could not be set.
  virtual int add_watch(int reg, std::optional<std::uint16_t> equals) = 0;
  virtual bool remove_watch(int number) = 0;
  virtual std::uint16_t read_register(int reg) = 0;
  virtual void write_register(int reg, std::uint16_t value) = 0;
  virtual emu::CpuContext context(int channel) = 0;
  virtual emu::ChannelStatus status(int channel) = 0;
  virtual std::vector<std::uint32_t> call_chain(int channel) = 0;

 protected:
  Program program_;
  int channel_ = 1;

 private:
  const std::vector<std::string>* file_lines(int file);
  std::map<int, std::optional<std::vector<std::string>>> sources_;
};

}  // namespace txl::txldbg
