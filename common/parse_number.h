// Whole numbers from command-line and state-file text, shared by the
// programs' option parsers so that every tool reads numbers alike.
#pragma once

#include <cerrno>
#include <cstdlib>

namespace txl {

/// Parses all of `text` as a whole number from `min` to `max` into `out`:
/// decimal, or hex after "0x"; a leading zero is still decimal ("010" is
/// ten, as users of register tools mean it).  False (and `out` unchanged)
/// for empty text, trailing characters, or a number out of range.
inline bool parse_long(const char* text, long min, long max, long& out) {
  const char* digits = text + (*text == '-' || *text == '+');
  const int base = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X') ? 16 : 10;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, base);
  if (*text == '\0' || *end != '\0' || errno != 0 || n < min || n > max) return false;
  out = n;
  return true;
}

}  // namespace txl
