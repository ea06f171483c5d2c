#include "emu/float_ops.h"

#include <bit>
#include <cmath>

namespace txl::emu {
namespace {

float as_float(std::uint32_t bits) { return std::bit_cast<float>(bits); }
std::uint32_t as_bits(float f) { return std::bit_cast<std::uint32_t>(f); }

std::int16_t truncate_word(float f) {
  if (std::isnan(f)) return 0;
  if (f >= 32767.0f) return 32767;
  if (f <= -32768.0f) return -32768;
  return static_cast<std::int16_t>(std::trunc(f));
}

}  // namespace

FloatOutcome float_operation(std::uint16_t op, FloatMachine& m) {
  FloatOutcome r;
  const unsigned code = op >> 8;
  const unsigned src = (op >> 4) & 0x7;
  const bool src_data = (op & 0x80) != 0;
  const unsigned dst = op & 0xF;
  if (dst > 7) return r;
  switch (code) {
    case 0x62:
      if (src_data) {
        m.fp[dst] = as_bits(static_cast<float>(static_cast<std::int16_t>(m.d[src] & 0xFFFF)));
      } else {
        if ((op & 0xF0) != 0) return r;
        const auto w = static_cast<std::uint16_t>(truncate_word(as_float(m.fp[0])));
        m.d[dst] = (m.d[dst] & 0xFFFF0000u) | w;
      }
      break;
    case 0x67:
      if ((op & 0xF0) != 0) return r;
      m.fp[dst] = m.constant;
      r.extra_words = 2;
      break;
    case 0x76:
      if (src_data || src != dst) return r;
      m.fp[dst] = as_bits(-as_float(m.fp[dst]));
      break;
    case 0x16:
    case 0x46:
    case 0x36:
    case 0x26: {
      if (src_data) return r;
      const float a = as_float(m.fp[dst]);
      const float b = as_float(m.fp[src]);
      const float v = code == 0x16 ? a + b : code == 0x46 ? a - b : code == 0x36 ? a * b : a / b;
      m.fp[dst] = as_bits(v);
      break;
    }
    case 0x06: {
      if (op != 0x0610) return r;
      const float a = as_float(m.fp[0]);
      const float b = as_float(m.fp[1]);
      r.sets_ccr = true;
      if (a == b) {
        r.ccr = 0x04;  // Z
      } else if (a < b) {
        r.ccr = 0x09;  // N C: less
      } else {
        r.ccr = 0x00;  // greater (or unordered)
      }
      break;
    }
    default:
      return r;
  }
  r.ok = true;
  return r;
}

}  // namespace txl::emu
