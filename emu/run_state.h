// What the scheduler keeps of the run of the engine under way, and of the
// pattern test it runs (private to emu/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

namespace txl::emu {

enum class Fault : std::uint16_t;

/// The run of one channel on the engine, and why it stopped.
template <typename Channel>
struct EngineRun {
  Channel* channel = nullptr;  // the channel the engine runs
  int reason = 0;              // why the engine stopped (Reason, channel.h)
  Fault fault{};
  std::uint32_t fault_pc = 0;
  std::uint32_t relinqs = 0;  // RELINQ calls in this slice
  std::uint64_t slice_started_us = 0;
  bool in_subroutine = false;  // a pattern test or ON CHANGE code the firmware called
};

/// A pattern test (ON RECEIVE): the input it reads, how far it read, the
/// rest of a translated input, and its register writes, held back until it
/// has matched.
struct PatternTest {
  const std::deque<std::uint8_t>* input = nullptr;  // null: no test runs
  std::size_t cursor = 0;
  std::string pending;
  std::map<int, std::uint16_t> journal;
};

}  // namespace txl::emu
