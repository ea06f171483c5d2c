// The checksums, and the firmware entry that finds their bytes in the
// channel's output buffer.
#include "emu/checksum.h"

#include "common/crc16.h"
#include "emu/channel.h"
#include "emu/module.h"

namespace txl::emu {
namespace {

constexpr std::uint8_t kDle = 0x10;

// CRC-CCITT: polynomial 0x1021, most significant bit first, no final
// exclusive-or.
std::uint16_t crc_ccitt(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  for (std::uint8_t b : bytes) {
    crc = static_cast<std::uint16_t>(crc ^ b << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>(crc << 1 ^ 0x1021)
                           : static_cast<std::uint16_t>(crc << 1);
  }
  return crc;
}

// The CRC of a DLE-framed message (DF1): a DLE is not counted and the byte
// after it is taken as it is, so a doubled DLE counts once and DLE ETX counts
// the ETX.  A DLE that ends the run is counted.
std::uint16_t crc_dle(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == kDle && i + 1 < bytes.size()) ++i;
    crc = crc16_update(crc, bytes[i]);
  }
  return crc;
}

int hex_digit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The Modbus ASCII LRC of text made of hexadecimal digit pairs: the two's
// complement of the 8-bit sum of the pairs' values and the start value.
std::optional<std::uint8_t> lrc_of_text(std::span<const std::uint8_t> text, std::uint16_t start) {
  if (text.size() % 2 != 0) return std::nullopt;
  unsigned sum = start;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hex_digit(text[i]);
    const int low = hex_digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    sum += static_cast<unsigned>(high << 4 | low);
  }
  return static_cast<std::uint8_t>(-sum);
}

}  // namespace

std::optional<std::uint16_t> checksum(Checksum kind, std::span<const std::uint8_t> bytes,
                                      std::uint16_t start) {
  unsigned sum = start;
  switch (kind) {
    case Checksum::kCrc:
      return crc_ccitt(bytes, start);
    case Checksum::kCrc16:
      return crc16(bytes, start);
    case Checksum::kCrcAb:
      return crc_dle(bytes, start);
    case Checksum::kSum:
    case Checksum::kSumw:
      for (std::uint8_t b : bytes) sum += b;
      return static_cast<std::uint16_t>(kind == Checksum::kSum ? sum & 0xFF : sum & 0xFFFF);
    case Checksum::kLrc:
    case Checksum::kLrcw: {
      const std::optional<std::uint8_t> lrc = lrc_of_text(bytes, start);
      if (!lrc) return std::nullopt;
      if (kind == Checksum::kLrc) return *lrc;
      constexpr char kDigits[] = "0123456789ABCDEF";
      return static_cast<std::uint16_t>(kDigits[*lrc >> 4] << 8 | kDigits[*lrc & 0xF]);
    }
  }
  return std::nullopt;
}

// CRC(first, last, start) and the others: the parameters are the three
// words above the return address, the first pushed deepest; the result
// goes into the slot of the last.
void Module::checksum_function(int n) {
  std::uint16_t first = 0, last = 0, start = 0;
  if (!stack_word(4, start) || !stack_word(6, last) || !stack_word(8, first)) return;
  if (first < 1 || last > kOutputBytes) return raise(Fault::kBadParameter);
  std::vector<std::uint8_t> bytes;
  if (last >= first) {
    std::uint32_t buffer = 0;
    if (!cpu_->read32(run_.channel->a5() + kA5Output, buffer)) return raise(Fault::kGuardPage);
    bytes.resize(static_cast<std::size_t>(last - first + 1));
    if (!cpu_->read(buffer + first - 1, bytes)) return raise(Fault::kGuardPage);
  }
  const std::optional<std::uint16_t> value = checksum(static_cast<Checksum>(n), bytes, start);
  if (!value) return raise(Fault::kBadParameter);
  set_stack_word(4, *value);
}

}  // namespace txl::emu
