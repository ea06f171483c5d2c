// The `match` patterns of scenario files: ECMAScript regular expressions
// matched against the start of what a port sent.
#pragma once

#include <memory>
#include <string>

namespace txl::txltest {

class Pattern {
 public:
  /// "" when `expression` is a good one, else what is wrong with it.
  static std::string check(const std::string& expression);
  /// `expression` must have passed check().
  explicit Pattern(const std::string& expression);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  /// The length of the match at the start of `text`, -1 for none.
  long match_at_start(const std::string& text) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace txl::txltest
