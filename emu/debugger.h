// The debugging interface of the emulated module: breakpoints, stepping,
// pausing, register watches, and what each channel is at.
//
// How it works.  Attached to a Module, the debugger gets a call before every
// instruction a channel runs in the program areas (not in the firmware, and
// not in the pattern tests and ON CHANGE code the firmware calls as
// subroutines).  When a stop condition holds there, the engine stops before
// that instruction and the scheduler leaves the channel where it is: the
// channel is held and the others go on.  Letting it go (resume, step) runs
// the held instruction first without checking it again.
//
// Code is named by offset: bytes from the channel's first code word (its
// register 2051), as the compiler's line table (`compile -M`) gives them.
// Source lines are the client's business; for stepping by line the debugger
// is given each line's first offset and LINE value (set_lines()).
//
// The GOSUB chain is read off the channel's stack: GOSUB is `bsr.w`, so
// each active call left a return address right after a `bsr.w` word.  From
// the stack's top down, the chain is the longs that are such return
// addresses (or the firmware's return of an event handler, skipped), up to
// the first that is neither: what lies below is a statement's scratch.
//
// Time: while a channel is held and no channel has been let go since, the
// virtual clock does not jump over idle time (Module::run_for): the others
// run what they can without time passing.
//
// Not thread-safe: call it from the thread that runs the module, between
// runs (txldbg and its DAP mode run the module on one thread; txlsim's
// control socket posts each call into the module's thread, Module::call).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "emu/cpu.h"
#include "emu/memory_map.h"
#include "emu/module.h"

namespace txl::emu {

/// A source line's first instruction: its code offset and its LINE(a5).
struct LineStart {
  std::uint32_t offset = 0;
  int line = 0;
};

struct StopEvent {
  enum class Kind { kBreakpoint, kStep, kPause, kWatch, kHalted, kFaulted };
  Kind kind = Kind::kBreakpoint;
  int channel = 0;
  std::uint32_t offset = 0;  // where it stopped (halted, faulted: the PC's offset)
  // kWatch: the watch, its register and its values before and after.
  int watch = 0;
  int reg = 0;
  std::uint16_t old_value = 0;
  std::uint16_t new_value = 0;
  // kHalted, kFaulted: the fault and the LINE(a5) at the end.
  Fault fault = Fault::kNone;
  std::uint16_t line = 0;
};

enum class Step {
  kInto,         // to the next source line, into a GOSUB
  kOver,         // to the next source line at this GOSUB level or above
  kOut,          // until the current GOSUB returns
  kInstruction,  // one machine instruction
};

/// What a channel is at.
struct ChannelStatus {
  enum class State {
    kIdle,        // never started or stopped from outside
    kHeld,        // stopped by the debugger
    kRunning,     // ready to run
    kDelaying,    // DELAY until `wake_tick`
    kWaiting,     // WAIT for its events
    kTransfer,    // a network statement waits for the port's reply
    kOutputWait,  // TRANSMIT waits for room in the port's output queue
    kHalted,      // HALT (STOP or the program's end)
    kFaulted,     // stopped with `fault` at `line`
  };
  State state = State::kIdle;
  bool has_code = false;     // `offset` names where the channel is
  std::uint32_t offset = 0;  // its PC's code offset
  std::uint16_t line = 0;    // its LINE(a5); for kHalted and kFaulted, at the end
  Fault fault = Fault::kNone;
  std::uint64_t wake_tick = 0;  // kDelaying; kWaiting with a timeout
  bool has_timeout = false;     // kWaiting: ON TIMEOUT is armed
  int patterns = 0;             // kWaiting: ON RECEIVE patterns registered
  int changes = 0;              // kWaiting: ON CHANGE registrations
  std::size_t input = 0;        // received bytes no pattern has taken yet
};

/// "running", "waiting (WAIT: 1 pattern, ...)", "faulted: 3 (...) at line 4".
std::string status_text(const ChannelStatus& status);

class Debugger {
 public:
  /// Attaches to `module` (whose scheduler must not run now: make and
  /// destroy it between runs, or through Module::call) until destroyed.
  explicit Debugger(Module& module);
  ~Debugger();
  Debugger(const Debugger&) = delete;
  Debugger& operator=(const Debugger&) = delete;

  /// The line starts of a channel's program, offsets rising (the line
  /// table's records); without them stepping goes by instruction.
  void set_lines(int channel, std::vector<LineStart> lines);

  void add_breakpoint(int channel, std::uint32_t offset);
  void remove_breakpoint(int channel, std::uint32_t offset);
  void clear_breakpoints(int channel);
  const std::set<std::uint32_t>& breakpoints(int channel) const;

  /// Lets a held channel go on (a channel that is not held keeps its
  /// step or run-to request, if any, cleared).
  void resume(int channel);
  void step(int channel, Step how);
  /// Resumes and stops at `offset` (once; breakpoints still stop it before).
  void run_to(int channel, std::uint32_t offset);
  /// Stops the channel before its next instruction in the program (one not
  /// running yet: before its first, once it starts).
  void pause(int channel);
  bool holds(int channel) const;
  bool time_frozen() const;

  /// Watches module register `reg` (1..16384): a channel that changes it
  /// stops at its next instruction, or only when the new value is
  /// `equals`.  Returns the watch's number (from 1).
  int add_watch(int reg, std::optional<std::uint16_t> equals = std::nullopt);
  bool remove_watch(int number);
  struct Watch {
    int number;
    int reg;
    std::optional<std::uint16_t> equals;
    std::uint16_t last;
  };
  const std::vector<Watch>& watches() const { return watches_; }

  /// Module registers, as the host keeps them; a write is a master's write
  /// (ON CHANGE sees it).
  std::uint16_t read_register(int reg);
  void write_register(int reg, std::uint16_t value);

  /// The channel's processor registers (a held channel's as they will be
  /// when it goes on).
  CpuContext context(int channel) const;
  ChannelStatus status(int channel) const;
  /// The GOSUB chain, innermost first: the offset of the PC, then the
  /// offset of the `bsr.w` of each GOSUB still to return.  Empty when the
  /// channel is not in its code.
  std::vector<std::uint32_t> call_chain(int channel) const;

  /// The stops and ends since the last call, in order.
  std::vector<StopEvent> take_events();
  /// `sink` runs on the module's thread each time a stop or end is queued
  /// for take_events(), to tell another thread; it must not call back in.
  void set_event_sink(std::function<void()> sink) { event_sink_ = std::move(sink); }

 private:
  friend class Module;
  enum class Mode { kRun, kStep };
  struct Control {
    std::set<std::uint32_t> breakpoints;
    std::vector<LineStart> lines;
    bool held = false;
    bool pause = false;
    bool skip = false;  // the held instruction runs unchecked once let go
    std::uint32_t skip_address = 0;
    std::uint32_t last_address = 0;  // the instruction before this one (a watch's writer)
    Mode mode = Mode::kRun;
    Step step = Step::kInto;
    int step_depth = 0;
    std::uint32_t frame_slot = 0;  // kOut: the innermost return address's slot
    std::optional<std::uint32_t> run_to;
    ChannelStatus::State ended = ChannelStatus::State::kIdle;
    Fault fault = Fault::kNone;
    std::uint16_t end_line = 0;
    std::uint32_t end_pc = 0;
  };

  // Called by the Module's scheduler.
  void slice_starting(int channel, std::uint32_t pc);
  void before_instruction(int channel, std::uint32_t address);
  void channel_ended(int channel, Fault fault, std::uint16_t line, std::uint32_t pc);

  Control& control(int channel) { return controls_[static_cast<std::size_t>(channel - 1)]; }
  const Control& control(int channel) const { return controls_[static_cast<std::size_t>(channel - 1)]; }
  void stop(int channel, StopEvent event);
  void queue_event(const StopEvent& event);
  void let_go(int channel);
  bool line_start(const Control& k, std::uint32_t offset) const;
  int depth(int channel, std::uint32_t sp, std::uint32_t* innermost) const;
  std::uint32_t code_start(int channel) const { return program_area(channel) + kCodeOffset; }

  Module& module_;
  std::array<Control, kChannels> controls_{};
  std::vector<Watch> watches_;
  int next_watch_ = 1;
  bool frozen_ = false;
  std::vector<StopEvent> events_;
  std::function<void()> event_sink_;
};

}  // namespace txl::emu
