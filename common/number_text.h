// Numbers typed on a command line or written in a settings file: the whole
// text must be one number within a range, or it is refused.  A number is
// decimal, or hexadecimal after "0x"; a leading zero does not make it octal
// (register 0100 is register 100).
#pragma once

#include <cerrno>
#include <cstdlib>

namespace txl {

/// True with the value in `out` when `text` is one number in min..max.
inline bool parse_long(const char* text, long min, long max, long& out) {
  const char* digits = text + (*text == '-' || *text == '+');
  const bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, hex ? 16 : 10);
  if (*text == '\0' || *end != '\0' || errno != 0 || n < min || n > max) return false;
  out = n;
  return true;
}

}  // namespace txl
