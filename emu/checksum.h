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

#include "common/firmware_contract.h"

namespace txl::emu {

/// The table function numbers of the checksums (MFUNC + 6n).
enum class Checksum : int {
  kCrc = firmware::kFuncCrc,
  kSum = firmware::kFuncSum,
  kSumw = firmware::kFuncSumw,
  kLrc = firmware::kFuncLrc,
  kLrcw = firmware::kFuncLrcw,
  kCrc16 = firmware::kFuncCrc16,
  kCrcAb = firmware::kFuncCrcAb,
};

/// The checksum of `bytes` from `start`; nothing when the bytes cannot be
/// what the function reads (LRC, LRCW: not pairs of hexadecimal digits).
std::optional<std::uint16_t> checksum(Checksum kind, std::span<const std::uint8_t> bytes,
                                      std::uint16_t start);

}  // namespace txl::emu
