// The virtual module's memory: registers 1 to 16384 and what the module
// makes of some of them.
//
// Most registers only hold what was written.  These mean something:
//   1            channel run bits (bit n-1: channel n); setting a bit starts
//                the channel, clearing it halts it
//   2049         program-load channel; writing (channel, 0) to 2049-2050 in
//                one block halts that channel, clears its program area and
//                selects it; 2049 alone, or with a nonzero 2050, only selects
//   2050..7049   the selected channel's program area: the first register a
//                load writes after the channel was cleared is where its code
//                starts (2051 for a first channel, 2050 for a continuation);
//                a later write below that start (the length word at 2050) is
//                kept as a register but is not code; reads of the code
//                registers give the selected channel's code
//   8176         port flag: bit 15 set and the module port in the low byte
//   8177..8186   the 20-character module name, two characters a register,
//                high byte first (read-only)
//   8187         CTS bits of the module ports (read-only)
//   8188         identification 0x9990 with the autostart bits in bits 0..3
//                (only those bits can be written, and only when the module
//                supports autostart)
//   8189..8192   where each channel's status register lives, 2..2047
//                (flexible status registers; without them written values do
//                not stick and the status register is 2 x channel)
// A running channel has bit 15 of its status register set.
//
// All members lock, so front ends on several threads may share one store.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "common/module_map.h"

namespace txl::sim {

// The registers with a meaning (common/module_map.h).
using module_map::kChannels;
using module_map::kCtsRegister;
using module_map::kIdentRegister;
using module_map::kIdentValue;
using module_map::kLoadChannelRegister;
using module_map::kNameChars;
using module_map::kNameFirst;
using module_map::kPortFlagRegister;
using module_map::kProgramLast;
using module_map::kRegisterCount;
using module_map::kRunRegister;
using module_map::kStatusFirst;
using module_map::kStatusLast;
inline constexpr int kProgramFirst = module_map::kLengthRegister;  // the program area's first register

struct ModuleConfig {
  std::string name = "TXL4 Virtual Module";  // cut or padded with spaces to 20
  bool flexible = true;                      // flexible status registers
  bool autostart = true;                     // autostart bits kept
  std::uint16_t cts = 0;                     // register 8187
  std::uint16_t port_flag = 0x8001;          // register 8176: port 1
};

class RegisterStore {
 public:
  explicit RegisterStore(const ModuleConfig& config);

  /// Copies `count` registers from `first`.  False (nothing copied) when any
  /// of them lies outside 1..16384.
  bool read(int first, int count, std::uint16_t* words) const;

  /// Writes a block with the meanings above.  False (nothing written) when
  /// any register lies outside 1..16384.
  bool write(int first, std::span<const std::uint16_t> words);

  /// One register (1..16384), for tests and front ends.
  std::uint16_t get(int reg) const;

  bool running(int channel) const;
  int status_register(int channel) const;

  /// The code a channel's program area received, in register order from its
  /// code start to the highest register written.
  std::vector<std::uint16_t> program(int channel) const;

  /// The register a channel's code starts at (0: none since it was cleared).
  int code_start(int channel) const;

  /// Clears a channel's run bit: its program ended by itself.
  void end_channel(int channel);

  /// Observers for the emulated module, called with the store's lock held
  /// (they must not call back into the store): `run(channel, on)` when a
  /// channel's run bit changes, `written()` after every write().
  void set_observers(std::function<void(int, bool)> run, std::function<void()> written);

  /// Writes each channel's code as DIR/CH<n>.TXC (words low byte first),
  /// replacing whatever is at that name (a symbolic link is not followed);
  /// channels that received none are skipped.  Returns "" or the failure.
  std::string save_programs(const std::string& dir) const;

 private:
  struct Channel {
    bool running = false;
    int code_start = 0;  // 0: no code since the channel was cleared
    int code_end = 0;    // one past the highest code register written
  };

  void write_one(int reg, std::uint16_t value, bool halting_block);
  void set_running(int channel, bool on);
  int status_register_locked(int channel) const;
  void mark_status(int channel);

  mutable std::mutex lock_;
  ModuleConfig config_;
  std::vector<std::uint16_t> regs_;  // index 0 is register 1
  Channel channels_[kChannels];
  std::vector<std::uint16_t> areas_[kChannels];  // registers 2050..7049 per channel
  int selected_ = 0;                             // load channel, 0: none
  std::function<void(int, bool)> run_observer_;
  std::function<void()> written_observer_;
};

}  // namespace txl::sim
