// Line faults for tests: drop, corrupt or delay a fraction of the bytes that
// cross the line, from a seeded generator so a run can be repeated.
//
// The text of txlsim --faults: comma-separated KEY=VALUE items,
//   drop=F  corrupt=F  delay=F   fractions 0..1 of the bytes, each direction
//   delay-ms=N                   how long a delayed byte is held (default 50)
//   seed=N                       generator seed (default 1)
// for example "drop=0.01,corrupt=0.01,seed=7".
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace txl::sim {

struct FaultSpec {
  double drop = 0;
  double corrupt = 0;
  double delay = 0;
  int delay_ms = 50;
  std::uint32_t seed = 1;
  bool any() const { return drop > 0 || corrupt > 0 || delay > 0; }
};

/// Parses the --faults text; "" or an error text naming the bad item.
std::string parse_fault_spec(const std::string& text, FaultSpec& spec);

enum class FaultAction { kPass, kDrop, kCorrupt, kDelay };

/// The generator: one decision per byte.
class Faults {
 public:
  explicit Faults(const FaultSpec& spec) : spec_(spec), rng_(spec.seed) {}
  const FaultSpec& spec() const { return spec_; }
  /// What happens to the next byte; a corrupted byte is changed in place
  /// (one to eight bits flipped, never left equal).
  FaultAction next(std::uint8_t& byte);

 private:
  FaultSpec spec_;
  std::mt19937 rng_;
};

}  // namespace txl::sim
