// CRC-16/MODBUS: reflected polynomial 0xA001, initial value 0xFFFF, no final
// exclusive-or, computed byte-wise with the standard 256-entry table.  The
// object file's check word, the Modbus RTU frame check and the Sy/Max CRC
// block check all use it, so it lives here once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace txl {

inline constexpr std::array<std::uint16_t, 256> kCrc16Table = [] {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t crc = static_cast<std::uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
      crc =
          (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    table[i] = crc;
  }
  return table;
}();

inline constexpr std::uint16_t kCrc16Initial = 0xFFFF;

/// One step of the running CRC: crc = (crc >> 8) xor table[(crc xor byte) & 0xFF].
constexpr std::uint16_t crc16_update(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>((crc >> 8) ^ kCrc16Table[(crc ^ byte) & 0xFF]);
}

/// CRC of a whole byte sequence, starting from `crc`.
constexpr std::uint16_t crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc = kCrc16Initial) {
  for (std::uint8_t b : bytes) crc = crc16_update(crc, b);
  return crc;
}

static_assert(kCrc16Table[1] == 0xC0C1 && kCrc16Table[255] == 0x4040);

}  // namespace txl
