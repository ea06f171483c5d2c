// The checksum functions of the language (CRC, SUM, SUMW, LRC, LRCW, CRC16,
// CRCAB), computed over a run of bytes of the message being built.
//
// Every one takes three words: the first and the last position of the run
// (1-based positions in the channel's output buffer, the numbering of `$`)
// and a start value.  docs/firmware-network.md gives the meaning of each,
// with a worked example.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace txl::emu {

/// The table function numbers of the checksums (MFUNC + 6n).
enum class Checksum : int { kCrc = 0, kSum = 1, kSumw = 2, kLrc = 5, kLrcw = 6, kCrc16 = 7, kCrcAb = 12 };

/// The checksum of `bytes` from `start`; nothing when the bytes cannot be
/// what the function reads (LRC, LRCW: not pairs of hexadecimal digits).
std::optional<std::uint16_t> checksum(Checksum kind, std::span<const std::uint8_t> bytes,
                                      std::uint16_t start);

}  // namespace txl::emu
