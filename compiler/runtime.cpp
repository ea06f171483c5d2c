// Symbol look-ups over the firmware interface table, for tools that read a
// listing back (the listing names entries and A5 fields by symbol).
#include "compiler/runtime.h"

#include <charconv>

namespace txl::compiler::runtime {

namespace {

// "BASE+6*n" with n in 0..count-1.
std::optional<std::uint16_t> family_entry(std::string_view text, const Entry& base, std::size_t count) {
  if (!text.starts_with(base.symbol)) return std::nullopt;
  text.remove_prefix(base.symbol.size());
  if (!text.starts_with("+6*")) return std::nullopt;
  text.remove_prefix(3);
  unsigned n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc{} || end != text.data() + text.size() || n >= count) return std::nullopt;
  return static_cast<std::uint16_t>(base.address + kEntrySize * n);
}

}  // namespace

std::optional<std::uint16_t> entry_by_symbol(std::string_view text) {
  for (const Entry& e : kEntries)
    if (e.symbol == text) return e.address;
  if (text == kChkCts.symbol) return kChkCts.address;
  if (auto a = family_entry(text, kSet, kSetParameters.size())) return a;
  return family_entry(text, kMfunc, kFunctionNames.size());
}

std::optional<std::uint16_t> a5_field_by_symbol(std::string_view text) {
  for (const A5Field& f : kA5Fields)
    if (f.symbol == text) return f.offset;
  return std::nullopt;
}

}  // namespace txl::compiler::runtime
