// A state file presets module registers: lines "REGISTER VALUE [VALUE...]"
// (consecutive registers from REGISTER), blank lines and "#" comments.
// txlsim's --state and txltest's `state` step read it.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/module_map.h"
#include "common/parse_number.h"
#include "common/utf8_path.h"

namespace txl {

/// Appends the file's (register, value) pairs to `presets`; "" or what is
/// wrong ("cannot read state file PATH", "PATH:LINE: bad register 0", ...).
inline std::string read_state_file(const std::string& path,
                                   std::vector<std::pair<int, std::uint16_t>>& presets) {
  constexpr int kLast = module_map::kRegisterCount;
  std::ifstream in(utf8_path(path));
  if (!in) return "cannot read state file " + path;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string word;
    long reg = 0;
    if (!(words >> word)) continue;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (!parse_long(word.c_str(), 1, kLast, reg)) return where + "bad register " + word;
    int values = 0;
    for (long n = 0; words >> word; ++values, ++reg) {
      if (reg > kLast) return where + "past register " + std::to_string(kLast);
      if (!parse_long(word.c_str(), -32768, 65535, n)) return where + "bad value " + word;
      presets.emplace_back(static_cast<int>(reg), static_cast<std::uint16_t>(n));
    }
    if (values == 0) return where + "no value";
  }
  return "";
}

}  // namespace txl
