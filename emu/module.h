// The emulated module: a 68000 (cpu.h), its memory (memory_map.h), the
// firmware entries compiled code calls (firmware.cpp, over the contract in
// common/firmware_contract.h), the ports (ports.h), the network statements
// (network.cpp), and a scheduler (module.cpp, with its commands.h and
// watchdog.h) that runs the four channels as cooperative tasks on one
// thread.
//
// How it works.  One engine holds all memory; each channel owns a saved
// register set and is run in turn.  A firmware entry is an `rts` in the
// firmware page with a call hook on it: entries that finish at once (RSUB,
// GENRDX, ...) do their work in the hook and the `rts` returns; entries that
// give up the processor (RELINQ, WAIT, DELAY, HALT) stop the engine, and the
// scheduler returns from the entry itself when the channel runs again.  A
// pattern test (ON RECEIVE) or the register code of ON CHANGE is run by the
// firmware as a subroutine on the channel's stack that returns to a stub;
// register writes of a pattern test are held back until it has matched.
//
// What a program sends waits in each port's output queue (4 KB) and leaves
// at the line's speed; RTS and the port settings change in order with it.
//
// Time is counted in ticks of 10 ms (the TIMER field).  With real time the
// scheduler sleeps until the next deadline or command, so idle channels
// cost no CPU; with virtual time it jumps over idle time, and a slice of
// 1000 RELINQ calls counts as one tick, so a run gives the same result
// every time.  docs/firmware.md is the contract this implements.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "emu/commands.h"
#include "emu/cpu.h"
#include "emu/memory_map.h"
#include "emu/run_state.h"
#include "emu/translate.h"

namespace txl::emu {

/// A module port's settings, as SET changes them.
struct PortSettings {
  unsigned baud = 9600;
  unsigned data_bits = 8;
  unsigned parity = 0;  // 0 none, 1 odd, 2 even
  unsigned stop_bits = 1;
  bool capitalize = false;    // letters sent and received in upper case
  bool debug = false;         // the port's traffic logged with the channel's line
  bool full_duplex = true;    // HALF: received characters are echoed
  bool program_mode = false;  // true: the port belongs to the program (MODE TXL)
  bool multidrop = false;     // RTS keyed around every message sent
  /// The bits on the line for one character: start, data, parity, stop.
  unsigned bits_per_char() const { return 1 + data_bits + (parity != 0 ? 1 : 0) + stop_bits; }
};

struct NetworkPort;  // network.h
class Debugger;      // debugger.h
class Watchdog;      // watchdog.h
class Ports;         // ports.h

/// The bytes a port's output queue holds: a TRANSMIT that does not fit
/// waits (the channel gives up the processor) until the line has sent
/// enough of what is queued.  The output buffer is no larger, so every
/// message fits an empty queue.
inline constexpr std::size_t kOutputQueueBytes = 4096;

/// What the module needs from its owner.  Called from the scheduler's
/// thread; none of them may call back into the Module synchronously.
class ModuleHost {
 public:
  virtual ~ModuleHost() = default;
  /// Registers 1..16384.
  virtual std::uint16_t read_register(int reg) = 0;
  virtual void write_register(int reg, std::uint16_t value) = 0;
  /// The channel's program area (registers 2050..7049) and the register its
  /// code starts at (0: no code was loaded).
  virtual int program_area(int channel, std::vector<std::uint16_t>& words) = 0;
  /// The words the channel's program area received, from its code start to
  /// the last one written: for a downloaded object, its code and its check
  /// word.
  virtual std::vector<std::uint16_t> program_words(int channel) = 0;
  /// The channel stopped by itself (HALT or a fault): clear its run bit.
  virtual void channel_ended(int channel) = 0;
  /// The source line a channel runs (the register beside its status).
  virtual void show_line(int channel, std::uint16_t line) = 0;
  /// A line for the log.
  virtual void note(const std::string& text) = 0;
  /// Bytes a program sends on its port.
  virtual void port_send(int port, std::span<const std::uint8_t> bytes) = 0;
  /// A port's settings, RTS or light changed.
  virtual void port_changed(int port) = 0;
};

/// Fault codes, shown in the channel's fault register (docs/firmware.md).
enum class Fault : std::uint16_t {
  kNone = 0,
  kIllegalInstruction = 1,
  kGuardPage = 2,
  kRegisterRange = 3,
  kRunaway = 4,
  kDivideByZero = 5,
  kCheck = 6,
  kPrivilege = 7,
  // 8 is no longer used (it was "not supported": the network statements
  // and the checksums before they were built).
  kBadCall = 9,
  kBadParameter = 10,
  kOtherException = 11,
  kCheckWord = 12,  // the program's words do not agree with its check word: it never ran
};
const char* fault_text(Fault f);

/// The fault register of channel n (common/module_map.h); the next register
/// holds the LINE at the fault.
using module_map::fault_register;
using module_map::kFaultRegisterBase;

struct ModuleOptions {
  bool virtual_time = false;
  bool trace = false;                                                // log each source line a channel runs
  std::array<bool, kChannels> link_port{true, false, false, false};  // ports a link front end serves
  unsigned baud = 9600;  // the ports' line speed until a program sets one
};

/// What a test can see of a port.
struct PortState {
  PortSettings settings;
  bool rts = false;
  bool light = false;
  bool network = false;  // a network statement has the port for its transfer
};

class Module {
 public:
  /// Opens the engine and maps memory; nullptr with `error` when the engine
  /// cannot run programs (its self-test failed).
  static std::unique_ptr<Module> create(ModuleHost& host, const ModuleOptions& options, std::string& error);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Commands; safe from any thread (a front end, a store observer).
  void start_channel(int channel);
  void stop_channel(int channel);
  void registers_written();
  void receive(int port, std::span<const std::uint8_t> bytes);
  /// Runs `work` on the scheduler's thread between two slices and waits
  /// until it has run (so it may use the Debugger); false, and not run, once
  /// the Module is being destroyed.  Never from the scheduler's own thread.
  bool call(const std::function<void()>& work);

  /// Runs the scheduler on its own thread until the Module is destroyed.
  void start_thread();
  /// Virtual time only, without the thread: runs until `ticks` more ticks
  /// have passed or nothing can happen any more without a command.
  void run_for(std::uint32_t ticks);
  /// Virtual time only, without the thread: runs what is due before tick
  /// `until` and leaves the clock at `until`, idle or not, so that several
  /// modules (or a test's own clock) keep one time.
  void run_to(std::uint64_t until);

  std::uint32_t ticks() const;
  PortState port_state(int port) const;
  /// Whether a channel is started (for tests: call it while the scheduler
  /// does not run, that is between run_for() calls).
  bool channel_active(int channel) const;
  /// What a started channel is at (same rule as channel_active()).
  enum class Activity { kStopped, kRunning, kWaiting, kDelaying, kTransfer, kOutputWait };
  Activity channel_activity(int channel) const;

  /// Lets `debugger` stop and step the channels (nullptr: none, and the
  /// code hook is taken out again).  Call it while the scheduler does not
  /// run, or from call(); the Debugger attaches itself.
  void attach_debugger(Debugger* debugger);

  /// The firmware entries' handlers (firmware.cpp).
  struct Entries;

 private:
  friend class Debugger;
  struct Channel;
  Module(ModuleHost& host, const ModuleOptions& options);
  bool set_up(std::string& error);
  /// Channel n, 1..kChannels.
  Channel& channel(int n) { return *channels_[static_cast<std::size_t>(n - 1)]; }
  const Channel& channel(int n) const { return *channels_[static_cast<std::size_t>(n - 1)]; }

  // module.cpp: the scheduler
  void thread_main();
  bool apply_commands(std::unique_lock<std::mutex>& lock);
  bool run_one();
  std::uint64_t next_deadline() const;
  void wake_due();
  std::uint32_t now_ticks() const;
  void begin_channel(int channel);
  bool program_intact(int channel);
  void end_channel(Channel& c, Fault fault, std::uint32_t pc);
  void run_slice(Channel& c);
  bool run_engine(Channel& c, CpuContext& context);
  void register_change(Channel& c, const CpuContext& ctx);
  void enter_wait(Channel& c, std::uint32_t level);
  bool check_events(Channel& c);
  bool try_patterns(Channel& c, std::uint32_t& target);
  enum class SubEnd { kReturned, kMismatch, kIncomplete, kFaulted };
  SubEnd call_subroutine(Channel& c, std::uint32_t address, std::uint32_t sp, CpuContext& out);
  void return_from_entry(CpuContext& context);
  void show_line(Channel& c);

  // firmware.cpp
  friend struct Entries;
  void on_firmware(std::uint32_t address);
  void on_exception(int vector);
  void entry(int k);
  void raise(Fault f);
  void give_up(int reason);
  bool stack_word(int offset, std::uint16_t& value);
  bool set_stack_word(int offset, std::uint16_t value);
  std::uint16_t get_register(int reg);
  void put_register(int reg, std::uint16_t value);
  void function(int n);
  void checksum_function(int n);  // checksum.cpp
  void set_parameter(int n, std::uint16_t value);
  void transmit();
  void translate();
  bool next_input(std::uint8_t& ch);
  bool read_translations(std::array<Translation, 8>& table);
  void float_trap();

  // network.cpp
  void sy_max_transfer(bool write);
  void sy_max_print();
  void program_transfer(bool write);
  bool route_of(std::uint32_t a5, std::array<std::uint16_t, 9>& route, std::string& text);
  bool network_input(int port, std::span<const std::uint8_t> bytes);
  void network_poll();
  std::uint64_t network_deadline() const;
  void network_cancel(int channel);
  void end_transfer(NetworkPort& n, int port, std::uint16_t result, const std::string& text);
  NetworkPort& network_port(int port);  // port 1 for a port out of range

  // port_settings.cpp
  void received_on_port(int port, std::vector<std::uint8_t>& bytes);
  bool send_on_port(int port, std::span<const std::uint8_t> bytes, bool must_fit = false);
  void drain_ports();
  void net_result(int channel, std::uint16_t result, const std::string& what, const std::string& text);

  ModuleHost& host_;
  ModuleOptions options_;
  std::unique_ptr<Cpu> cpu_;
  std::vector<std::unique_ptr<Channel>> channels_;
  std::array<std::unique_ptr<NetworkPort>, kChannels> network_;
  std::unique_ptr<Ports> ports_;  // the ports' settings and output queues

  EngineRun<Channel> run_;  // the run under way
  PatternTest test_;        // the pattern test under way
  struct DebugAttachment {
    Debugger* debugger = nullptr;
    int hook = 0;  // the code hook over the program areas while one is attached, else 0
  } debug_;

  struct Clock {
    std::atomic<std::uint64_t> virtual_ticks{0};  // virtual time: the tick count
    std::uint64_t start_us = 0;                   // real time: when tick 0 was
  } clock_;
  int last_run_ = 0;

  CommandQueue commands_;  // from other threads
  std::thread thread_;
  std::unique_ptr<Watchdog> watchdog_;  // stops a run that gives up the processor too late
};

}  // namespace txl::emu
