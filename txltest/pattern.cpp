#include "txltest/pattern.h"

// GCC 12 warns of a std::function member "maybe used uninitialized" inside
// <regex>'s own compiler when optimising with the sanitizers: the standard
// library's code, not ours.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>

namespace txl::txltest {

struct Pattern::Compiled {
  std::regex re;
};

std::string Pattern::check(const std::string& expression) {
  try {
    std::regex re(expression, std::regex::ECMAScript);
  } catch (const std::regex_error& e) {
    return e.what();
  }
  return "";
}

Pattern::Pattern(const std::string& expression)
    : compiled_(new Compiled{std::regex(expression, std::regex::ECMAScript)}) {}

Pattern::~Pattern() = default;

long Pattern::match_at_start(const std::string& text) const {
  std::smatch m;
  if (!std::regex_search(text, m, compiled_->re, std::regex_constants::match_continuous)) return -1;
  return static_cast<long>(m.length(0));
}

}  // namespace txl::txltest

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
