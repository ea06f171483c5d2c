#include "common/crc16.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

TEST(Crc16, StandardCheckValueAndModbusFrame) {
  constexpr std::array<std::uint8_t, 9> digits{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(txl::crc16(digits), 0x4B37);
  // Read 2 registers from register 1 of slave 1: 01 03 00 00 00 02 C4 0B.
  constexpr std::array<std::uint8_t, 6> request{0x01, 0x03, 0x00, 0x00, 0x00, 0x02};
  EXPECT_EQ(txl::crc16(request), 0x0BC4);
}

TEST(Crc16, CheckBytesAppendedLowFirstGiveZero) {
  std::array<std::uint8_t, 4> code{0x4E, 0xB8, 0x02, 0x30};
  const std::uint16_t crc = txl::crc16(code);
  std::array<std::uint8_t, 6> with_check{
      0x4E, 0xB8, 0x02, 0x30, static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)};
  EXPECT_EQ(txl::crc16(with_check), 0);
}

}  // namespace
