// Whole numbers from command-line and state-file text, shared by the
// programs' option parsers so that every tool reads numbers alike.
#pragma once

#include <cerrno>
#include <cstdlib>

namespace txl {

/// Parses all of `text` as a whole number from `min` to `max` into `out`.
/// False (and `out` unchanged) for empty text, trailing characters, or a
/// number out of range.
inline bool parse_long(const char* text, long min, long max, long& out) {
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 0);
  if (*text == '\0' || *end != '\0' || errno != 0 || n < min || n > max) return false;
  out = n;
  return true;
}

}  // namespace txl
