// Numbers as text, the way the formatting functions of messages write and
// read them (the firmware entries GENRDX and CVTRDX).
//
// The radix word: the low bits are the radix, bit 15 asks for a signed
// value, bit 14 for lower-case letters.  Radixes: 2, 8, 10, 16; 100 is BCD
// (each character a byte of two decimal digits); 17 is decimal with blanks
// in place of leading zeros.  A width of -1 gives as many characters as the
// value needs; a width w gives exactly w characters: zeros on the left
// (blanks for radix 17), a minus sign first when a signed value is
// negative, and the low-order digits when the value does not fit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace txl::emu {

inline constexpr std::uint16_t kRadixSigned = 0x8000;
inline constexpr std::uint16_t kRadixLower = 0x4000;
inline constexpr int kMaxFieldWidth = 255;

/// The text of `value`; false (nothing made) for a radix it does not know or
/// a width outside -1..255.
bool format_radix(std::uint16_t value, std::uint16_t radix_word, int width, std::string& text);

/// The value `text` spells: leading blanks are skipped (not in BCD), a
/// signed radix takes one '+' or '-', then at least one digit and nothing
/// else; letters in either case.  False when the text is not a number in
/// that radix: no digit at all (an empty or blank text included), or a
/// value beyond 16 bits for the field's sign (0..65535 unsigned and in
/// BCD, -32768..32767 signed).
bool parse_radix(std::string_view text, std::uint16_t radix_word, std::uint16_t& value);

}  // namespace txl::emu
