// The Modbus slave side shared by txlsim's RTU, ASCII and TCP front ends:
// one request PDU in, the reply PDU out, carried out on the register store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/module_map.h"
#include "sim/front_end.h"

namespace txl::sim {

/// The protocol's limits, as every Modbus slave keeps them (libmodbus's
/// MODBUS_MAX_*_REGISTERS): a reply fits the 253 bytes of a PDU.
using module_map::kModbusMaxRead;  // functions 3, 4, and the read of 23
using module_map::kModbusMaxReadWriteWrite;
using module_map::kModbusMaxWrite;  // function 16

/// Room for the longest reply PDU: a read of 125 registers.
inline constexpr std::size_t kModbusReplyRoom = 2 + 2 * kModbusMaxRead;

/// Answers function 3 (read holding registers), 4 (read input registers,
/// served from the same registers), 6 (write single register), 16 (write
/// multiple registers) and 23 (read/write multiple registers, the write
/// first) on module registers (data address + 1), within the limits
/// above.  What a real slave refuses gets an exception reply: 1 for any other
/// function, 3 for a count outside its limits or a request whose length or
/// byte count does not fit, 2 for registers outside 1..16384.  Writes the
/// reply PDU to `reply` and returns its length.
std::size_t serve_modbus_pdu(SimContext& context, std::span<const std::uint8_t> request, std::uint8_t* reply);

/// True when the module answers requests sent to `address` (--address, or
/// every address with --address 0).  Broadcast requests (address 0) are
/// carried out but never answered.
bool modbus_address_answered(const SimContext& context, std::uint8_t address);

}  // namespace txl::sim
