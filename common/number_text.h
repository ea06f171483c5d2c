// Numbers typed on a command line or written in a settings file: the whole
// text must be one number within a range, or it is refused.
#pragma once

#include <cerrno>
#include <cstdlib>

namespace txl {

/// True with the value in `out` when `text` is one number in min..max.
inline bool parse_long(const char* text, long min, long max, long& out) {
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 0);
  if (*text == '\0' || *end != '\0' || errno != 0 || n < min || n > max) return false;
  out = n;
  return true;
}

}  // namespace txl
