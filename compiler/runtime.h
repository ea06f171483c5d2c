// Fixed interface to the module firmware: entry points called with
// jsr (xxx).w.  The listing names an entry by its symbol, the code carries
// its address.
#pragma once

#include <cstdint>
#include <string_view>

namespace txl::compiler {

/// One firmware entry point.
struct RuntimeEntry {
  std::string_view symbol;
  std::uint16_t address;
};

/// Stops the channel: the STOP statement and the closing call of a program.
inline constexpr RuntimeEntry kHalt{"HALT", 0x0230};

}  // namespace txl::compiler
