// Module port 1 as a serial front end shares it with the program on it:
// while the program owns the port, the carrier passes the bytes of the line
// to it and sends what it sends, in place of the protocol's frames.  The
// emulated module's ports (module_ports.h) implement it; a build without
// the emulator has none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace txl::sim {

class SharedPort {
 public:
  virtual ~SharedPort() = default;
  /// True while the program running on the port owns it.  Thread-safe,
  /// like the others.
  virtual bool owned() const = 0;
  /// Bytes read from the line, for the program.
  virtual void received(std::span<const std::uint8_t> bytes) = 0;
  /// Moves up to `max` bytes the program sent to `out`; the count.
  virtual std::size_t take(std::uint8_t* out, std::size_t max) = 0;
};

}  // namespace txl::sim
