// The text a Windows program wrote to standard output or error (text
// streams there, so their line ends are CR LF) with LF line ends, for
// comparing with a Linux program's.
#pragma once

#include <string>

namespace txl {

inline std::string lf_line_ends(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace txl
