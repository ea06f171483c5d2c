// The Modbus RTU and ASCII receivers at the master end of a link share one
// driver: a byte of switches (bit 0 a reply is awaited), the slave address
// asked, the register count asked, then the reads; every frame taken goes
// through the read and the write reply checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/modbus.h"
#include "tests/fuzz/serial_line_fuzz.h"

namespace txl::fuzz {

inline void check_count(int got, int count, const std::string& error) {
  check(got == 0 || got == count, "a reply taken for another count");
  check((got == 0) != error.empty(), "a failure without its text, or a success with one");
}

inline void fuzz_modbus_serial_master(const link::FramingOps& framing, std::uint8_t protocol_mode,
                                      const std::uint8_t* data, std::size_t size) {
  if (size < 3) return;
  FuzzLine end(framing, protocol_mode);
  end.line.awaiting_reply = (data[0] & 1) != 0;
  const std::uint8_t slave = data[1];
  const int count = 1 + data[2] % link::modbus::kMaxRegisters;
  end.feed({data + 3, size - 3}, [&](const link::LinkBuffer& reply) {
    const std::span<const std::uint8_t> pdu(reply.data.data(), reply.length);
    std::uint16_t words[link::modbus::kMaxRegisters];
    std::string error;
    check_count(link::modbus::check_serial_read_reply(slave, reply.address[0], pdu, count, words, error),
                count, error);
    error.clear();
    check_count(link::modbus::check_serial_write_reply(slave, reply.address[0], pdu, count, error), count,
                error);
  });
}

}  // namespace txl::fuzz
