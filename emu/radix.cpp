#include "emu/radix.h"

namespace txl::emu {
namespace {

int radix_of(std::uint16_t word) { return word & 0x3FFF; }

bool known_radix(int r) { return r == 2 || r == 8 || r == 10 || r == 16 || r == 17 || r == 100; }

}  // namespace

bool format_radix(std::uint16_t value, std::uint16_t radix_word, int width, std::string& text) {
  const int radix = radix_of(radix_word);
  if (!known_radix(radix) || width < -1 || width > kMaxFieldWidth) return false;
  const bool negative = (radix_word & kRadixSigned) != 0 && radix != 100 && (value & 0x8000) != 0;
  std::uint32_t magnitude = negative ? 0x10000u - value : value;
  const char* digits = (radix_word & kRadixLower) != 0 ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string reversed;  // digits, lowest first
  if (radix == 100) {
    do {
      const std::uint32_t pair = magnitude % 100;
      reversed += static_cast<char>((pair / 10) << 4 | pair % 10);
      magnitude /= 100;
    } while (magnitude != 0);
  } else {
    const std::uint32_t base = radix == 17 ? 10 : static_cast<std::uint32_t>(radix);
    do {
      reversed += digits[magnitude % base];
      magnitude /= base;
    } while (magnitude != 0);
  }
  std::string body(reversed.rbegin(), reversed.rend());
  if (width == -1) {
    text = negative ? "-" + body : body;
    return true;
  }
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t room = negative ? (w == 0 ? 0 : w - 1) : w;
  if (body.size() > room) body.erase(0, body.size() - room);
  if (radix == 17) {
    if (negative && w > 0) body = "-" + body;
    text = std::string(w - body.size(), ' ') + body;
    return true;
  }
  const char pad = radix == 100 ? '\0' : '0';
  body = std::string(room - body.size(), pad) + body;
  text = negative && w > 0 ? "-" + body : body;
  return true;
}

bool parse_radix(std::string_view text, std::uint16_t radix_word, std::uint16_t& value) {
  const int radix = radix_of(radix_word);
  if (!known_radix(radix) || text.empty()) return false;
  std::uint32_t v = 0;
  if (radix == 100) {
    for (char ch : text) {
      const unsigned b = static_cast<unsigned char>(ch);
      if ((b >> 4) > 9 || (b & 0xF) > 9) return false;
      v = v * 100 + (b >> 4) * 10 + (b & 0xF);
      if (v > 0xFFFF) return false;
    }
    value = static_cast<std::uint16_t>(v);
    return true;
  }
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  const bool is_signed = (radix_word & kRadixSigned) != 0;
  if (is_signed && i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return false;  // no digit
  // The largest magnitude the field's sign allows in 16 bits.
  const std::uint32_t limit = !is_signed ? 0xFFFF : negative ? 0x8000 : 0x7FFF;
  const std::uint32_t base = radix == 17 ? 10 : static_cast<std::uint32_t>(radix);
  for (; i < text.size(); ++i) {
    const char ch = text[i];
    std::uint32_t digit = 99;
    if (ch >= '0' && ch <= '9') digit = static_cast<std::uint32_t>(ch - '0');
    if (ch >= 'A' && ch <= 'F') digit = static_cast<std::uint32_t>(ch - 'A' + 10);
    if (ch >= 'a' && ch <= 'f') digit = static_cast<std::uint32_t>(ch - 'a' + 10);
    if (digit >= base) return false;
    v = v * base + digit;
    if (v > limit) return false;
  }
  value = static_cast<std::uint16_t>(negative ? (0x10000 - v) & 0xFFFF : v);
  return true;
}

}  // namespace txl::emu
