// A channel's state as the scheduler and the firmware keep it (private to
// emu/).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "common/firmware_contract.h"
#include "emu/cpu.h"
#include "emu/module.h"

namespace txl::emu {

// A5 offsets of the channel data area (common/firmware_contract.h).
inline constexpr std::uint32_t kA5Output = firmware::kOutput.offset;
inline constexpr std::uint32_t kA5ToTime = firmware::kToTime.offset;
inline constexpr std::uint32_t kA5ToTarget = firmware::kToTarg.offset;
inline constexpr std::uint32_t kA5Transl = firmware::kTransl.offset;
inline constexpr std::uint32_t kA5TranslSize = firmware::kTranslSize;
inline constexpr std::uint32_t kA5TrnsOn = firmware::kTrnsOn.offset;
inline constexpr std::uint32_t kA5TrnsReg = firmware::kTrnsReg.offset;
inline constexpr std::uint32_t kA5Line = firmware::kLine.offset;
inline constexpr std::uint32_t kA5Chanl = firmware::kChanl.offset;
inline constexpr std::uint32_t kA5Route = firmware::kRoute.offset;
inline constexpr std::uint32_t kA5Timer = firmware::kTimer.offset;

/// A tick of the TIMER field.
inline constexpr std::uint64_t kTickUs = 10000;

inline std::uint64_t monotonic_us() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

/// Input kept for pattern tests; beyond it the oldest byte is dropped.
inline constexpr std::size_t kInputLimit = 256;

struct Module::Channel {
  enum class State { kStopped, kReady, kWaiting, kDelaying, kTransfer, kOutputWait };
  int number = 0;
  State state = State::kStopped;
  CpuContext context;
  std::uint64_t wake_tick = 0;  // kDelaying, and kWaiting with a timeout
  bool has_deadline = false;
  std::uint32_t wait_level = 0;  // the stack level of the WAIT
  std::size_t output_wait = 0;   // kOutputWait: the bytes its TRANSMIT needs in the port's queue

  struct Receive {
    std::uint32_t test, target;
  };
  struct Change {
    std::uint32_t code, target;
    int reg;
    std::uint16_t mask, last;
  };
  std::vector<Receive> receives;
  std::vector<Change> changes;
  std::deque<std::uint8_t> input;
  std::map<std::uint32_t, std::uint16_t> changed_seen;  // CHANGED: (reg << 16 | mask) -> value
  std::uint16_t shown_line = 0xFFFF;

  std::uint32_t a5() const { return data_area(number); }
};

// Why the engine stopped (EngineRun::reason).
enum Reason : int {
  kReasonNone = 0,
  kReasonRelinq,
  kReasonWait,
  kReasonWaitAgain,
  kReasonDelay,
  kReasonHalt,
  kReasonFault,
  kReasonOnChange,
  kReasonReturned,  // a firmware-called subroutine returned
  kReasonMismatch,
  kReasonIncomplete,
  kReasonCommand,     // a command is waiting (an RSET started or stopped a channel)
  kReasonTransfer,    // a network statement waits for its reply
  kReasonOutputFull,  // TRANSMIT: the port's queue has no room yet
  kReasonDebug,       // the debugger stopped the channel before the instruction at its PC
};

}  // namespace txl::emu
