// The Modbus slave side: request checks in the order a slave makes them
// (function, then quantity and length, then address), then the store.
#include "sim/modbus_slave.h"

#include <string>

#include "link/modbus.h"

namespace txl::sim {
namespace {

using link::modbus::kExceptionBit;
using link::modbus::kMaxRegisters;
using link::modbus::kReadHolding;
using link::modbus::kWriteMultiple;

constexpr std::uint8_t kIllegalFunction = 1;
constexpr std::uint8_t kIllegalDataAddress = 2;
constexpr std::uint8_t kIllegalDataValue = 3;

std::size_t exception(SimContext& ctx, std::uint8_t function, std::uint8_t code, std::uint8_t* reply) {
  ctx.log.note("modbus refused function " + std::to_string(function) + " exception " + std::to_string(code));
  reply[0] = static_cast<std::uint8_t>(function | kExceptionBit);
  reply[1] = code;
  return 2;
}

}  // namespace

bool modbus_address_answered(const SimContext& ctx, std::uint8_t address) {
  return ctx.options.address == 0 || address == ctx.options.address;
}

std::size_t serve_modbus_pdu(SimContext& ctx, std::span<const std::uint8_t> q, std::uint8_t* reply) {
  if (q.empty()) return exception(ctx, 0, kIllegalFunction, reply);
  const std::uint8_t function = q[0];
  if (function != kReadHolding && function != kWriteMultiple)
    return exception(ctx, function, kIllegalFunction, reply);
  if (q.size() < 5) return exception(ctx, function, kIllegalDataValue, reply);
  const int first = (q[1] << 8 | q[2]) + 1;
  const int count = q[3] << 8 | q[4];
  const std::size_t value_bytes = 2 * static_cast<std::size_t>(count);
  if (count < 1 || count > kMaxRegisters) return exception(ctx, function, kIllegalDataValue, reply);
  if (function == kReadHolding
          ? q.size() != 5
          : q.size() != 6 + value_bytes || q[5] != static_cast<std::uint8_t>(value_bytes)) {
    return exception(ctx, function, kIllegalDataValue, reply);
  }
  if (first + count - 1 > kRegisterCount) return exception(ctx, function, kIllegalDataAddress, reply);

  std::uint16_t words[kMaxRegisters];
  if (function == kReadHolding) {
    if (!ctx.store.read(first, count, words)) return exception(ctx, function, kIllegalDataAddress, reply);
    ctx.log.note("modbus read " + std::to_string(first) + " count " + std::to_string(count));
    reply[0] = function;
    reply[1] = static_cast<std::uint8_t>(value_bytes);
    for (int i = 0; i < count; ++i) {
      reply[2 + 2 * i] = static_cast<std::uint8_t>(words[i] >> 8);
      reply[3 + 2 * i] = static_cast<std::uint8_t>(words[i]);
    }
    return 2 + value_bytes;
  }
  for (int i = 0; i < count; ++i) words[i] = static_cast<std::uint16_t>(q[6 + 2 * i] << 8 | q[7 + 2 * i]);
  if (!ctx.store.write(first, std::span<const std::uint16_t>(words, static_cast<std::size_t>(count)))) {
    return exception(ctx, function, kIllegalDataAddress, reply);
  }
  ctx.log.note("modbus write " + std::to_string(first) + " count " + std::to_string(count));
  for (std::size_t i = 0; i < 5; ++i) reply[i] = q[i];  // function, address and count echoed
  return 5;
}

}  // namespace txl::sim
