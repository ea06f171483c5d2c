// The floating-point operations compiled code asks for with `trap #1` and
// one operation word (IEEE single precision, as the 68000 has no FPU).
//
// The operation word's high byte names the operation, its low byte the
// operands: source in the high nibble (bit 7 set: a data register), the
// destination in the low nibble.  Operations: 0x62 fmove.w (dA to fpB, or
// fp0 to dA truncated toward zero and held to -32768..32767, NaN as 0),
// 0x67 load the constant in the two words after the operation word, 0x76
// fneg, 0x16 fadd, 0x46 fsub, 0x36 fmul, 0x26 fdiv (IEEE: x/0 is an
// infinity), and 0x06 fcmp fp1,fp0, which leaves the condition codes as
// `cmp` would: the signed branches compare fp0 with fp1; NaN compares as
// greater.
#pragma once

#include <array>
#include <cstdint>

namespace txl::emu {

struct FloatMachine {
  std::array<std::uint32_t, 8> fp{};  // fp0..fp7, the bits of each float
  std::array<std::uint32_t, 8> d{};   // d0..d7
  std::uint32_t constant = 0;         // the long after a load-constant word
};

struct FloatOutcome {
  bool ok = false;        // false: not an operation word we know
  int extra_words = 0;    // words after the operation word it used
  bool sets_ccr = false;  // fcmp: `ccr` holds the condition codes
  std::uint16_t ccr = 0;
};

FloatOutcome float_operation(std::uint16_t op, FloatMachine& m);

}  // namespace txl::emu
