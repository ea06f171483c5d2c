#include "sim/faults.h"

#include <cstdlib>
#include <sstream>

namespace txl::sim {
namespace {

bool parse_fraction(const std::string& v, double& out) {
  char* end = nullptr;
  const double d = std::strtod(v.c_str(), &end);
  if (v.empty() || *end != '\0' || !(d >= 0 && d <= 1)) return false;
  out = d;
  return true;
}

bool parse_unsigned(const std::string& v, unsigned long max, unsigned long& out) {
  char* end = nullptr;
  if (v.empty() || v[0] == '-') return false;
  const unsigned long n = std::strtoul(v.c_str(), &end, 10);
  if (*end != '\0' || n > max) return false;
  out = n;
  return true;
}

}  // namespace

std::string parse_fault_spec(const std::string& text, FaultSpec& spec) {
  std::istringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    const auto eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
    unsigned long n = 0;
    bool ok = false;
    if (key == "drop") {
      ok = parse_fraction(value, spec.drop);
    } else if (key == "corrupt") {
      ok = parse_fraction(value, spec.corrupt);
    } else if (key == "delay") {
      ok = parse_fraction(value, spec.delay);
    } else if (key == "delay-ms") {
      ok = parse_unsigned(value, 60000, n);
      spec.delay_ms = static_cast<int>(n);
    } else if (key == "seed") {
      ok = parse_unsigned(value, 0xFFFFFFFFul, n);
      spec.seed = static_cast<std::uint32_t>(n);
    }
    if (!ok) return "bad fault item \"" + item + "\"";
  }
  if (spec.drop + spec.corrupt + spec.delay > 1) return "fault fractions add up to more than 1";
  return "";
}

FaultAction Faults::next(std::uint8_t& byte) {
  if (!spec_.any()) return FaultAction::kPass;
  const double x = std::uniform_real_distribution<double>(0, 1)(rng_);
  if (x < spec_.drop) return FaultAction::kDrop;
  if (x < spec_.drop + spec_.corrupt) {
    const auto mask = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(1, 255)(rng_));
    byte ^= mask;
    return FaultAction::kCorrupt;
  }
  if (x < spec_.drop + spec_.corrupt + spec_.delay) return FaultAction::kDelay;
  return FaultAction::kPass;
}

}  // namespace txl::sim
