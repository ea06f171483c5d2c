// The Modbus slave side: request checks in the order a slave makes them
// (function, then quantity and length, then address), then the store.
#include "sim/modbus_slave.h"

#include <algorithm>
#include <string>

#include "link/modbus.h"

namespace txl::sim {
namespace {

using link::modbus::kExceptionBit;
using link::modbus::kReadHolding;
using link::modbus::kWriteMultiple;

constexpr std::uint8_t kReadInput = 4;
constexpr std::uint8_t kWriteSingle = 6;
constexpr std::uint8_t kReadWriteMultiple = 23;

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

namespace {

// Function 6: one register, the request echoed.
std::size_t write_single(SimContext& ctx, std::span<const std::uint8_t> q, std::uint8_t* reply) {
  if (q.size() != 5) return exception(ctx, kWriteSingle, kIllegalDataValue, reply);
  const int reg = (q[1] << 8 | q[2]) + 1;
  const std::uint16_t value = static_cast<std::uint16_t>(q[3] << 8 | q[4]);
  if (reg > kRegisterCount || !ctx.store.write(reg, std::span<const std::uint16_t>(&value, 1))) {
    return exception(ctx, kWriteSingle, kIllegalDataAddress, reply);
  }
  ctx.log.note("modbus write " + std::to_string(reg) + " count 1");
  std::copy(q.begin(), q.end(), reply);
  return 5;
}

// Function 23: the write is carried out before the read, as a slave does.
std::size_t read_write(SimContext& ctx, std::span<const std::uint8_t> q, std::uint8_t* reply) {
  if (q.size() < 10) return exception(ctx, kReadWriteMultiple, kIllegalDataValue, reply);
  const int read_first = (q[1] << 8 | q[2]) + 1;
  const int read_count = q[3] << 8 | q[4];
  const int write_first = (q[5] << 8 | q[6]) + 1;
  const int write_count = q[7] << 8 | q[8];
  const std::size_t write_bytes = 2 * static_cast<std::size_t>(write_count);
  if (read_count < 1 || read_count > kModbusMaxRead || write_count < 1 ||
      write_count > kModbusMaxReadWriteWrite || q[9] != write_bytes || q.size() != 10 + write_bytes) {
    return exception(ctx, kReadWriteMultiple, kIllegalDataValue, reply);
  }
  if (read_first + read_count - 1 > kRegisterCount || write_first + write_count - 1 > kRegisterCount) {
    return exception(ctx, kReadWriteMultiple, kIllegalDataAddress, reply);
  }
  std::uint16_t words[kModbusMaxRead];
  for (int i = 0; i < write_count; ++i)
    words[i] = static_cast<std::uint16_t>(q[10 + 2 * i] << 8 | q[11 + 2 * i]);
  if (!ctx.store.write(write_first,
                       std::span<const std::uint16_t>(words, static_cast<std::size_t>(write_count))) ||
      !ctx.store.read(read_first, read_count, words)) {
    return exception(ctx, kReadWriteMultiple, kIllegalDataAddress, reply);
  }
  ctx.log.note("modbus write " + std::to_string(write_first) + " count " + std::to_string(write_count) +
               ", read " + std::to_string(read_first) + " count " + std::to_string(read_count));
  reply[0] = kReadWriteMultiple;
  reply[1] = static_cast<std::uint8_t>(2 * read_count);
  for (int i = 0; i < read_count; ++i) {
    reply[2 + 2 * i] = static_cast<std::uint8_t>(words[i] >> 8);
    reply[3 + 2 * i] = static_cast<std::uint8_t>(words[i]);
  }
  return 2 + 2 * static_cast<std::size_t>(read_count);
}

}  // namespace

std::size_t serve_modbus_pdu(SimContext& ctx, std::span<const std::uint8_t> q, std::uint8_t* reply) {
  if (q.empty()) return exception(ctx, 0, kIllegalFunction, reply);
  const std::uint8_t function = q[0];
  if (function == kWriteSingle) return write_single(ctx, q, reply);
  if (function == kReadWriteMultiple) return read_write(ctx, q, reply);
  const bool reading = function == kReadHolding || function == kReadInput;
  if (!reading && function != kWriteMultiple) return exception(ctx, function, kIllegalFunction, reply);
  if (q.size() < 5) return exception(ctx, function, kIllegalDataValue, reply);
  const int first = (q[1] << 8 | q[2]) + 1;
  const int count = q[3] << 8 | q[4];
  const std::size_t value_bytes = 2 * static_cast<std::size_t>(count);
  if (count < 1 || count > (reading ? kModbusMaxRead : kModbusMaxWrite))
    return exception(ctx, function, kIllegalDataValue, reply);
  if (reading ? q.size() != 5
              : q.size() != 6 + value_bytes || q[5] != static_cast<std::uint8_t>(value_bytes)) {
    return exception(ctx, function, kIllegalDataValue, reply);
  }
  if (first + count - 1 > kRegisterCount) return exception(ctx, function, kIllegalDataAddress, reply);

  std::uint16_t words[kModbusMaxRead];
  if (reading) {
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
