#include "emu/translate.h"

#include <vector>

namespace txl::emu {

std::string apply_translations(std::string_view message, std::uint32_t start,
                               std::span<const std::uint32_t> marks,
                               const std::array<Translation, 8>& table) {
  // on[p] holds a bit per translation switched on at position p.
  std::vector<std::uint8_t> on(message.size(), 0);
  std::uint8_t state = 0;
  std::size_t from = 0;
  auto fill = [&](std::size_t to) {
    for (std::size_t p = from; p < to && p < on.size(); ++p) on[p] = state;
    from = to;
  };
  for (std::uint32_t mark : marks) {
    const std::uint32_t address = mark & 0xFFFFFF;
    std::size_t pos = address >= (start & 0xFFFFFF) ? address - (start & 0xFFFFFF) : 0;
    if (pos > message.size()) pos = message.size();
    if (pos > from) fill(pos);
    const auto bit = static_cast<std::uint8_t>(1u << ((mark >> 24) & 0x7));
    if ((mark & 0x80000000u) != 0) {
      state |= bit;
    } else {
      state &= static_cast<std::uint8_t>(~bit);
    }
  }
  fill(message.size());
  std::string out;
  for (std::size_t p = 0; p < message.size();) {
    bool replaced = false;
    for (int k = 0; k < 8 && !replaced; ++k) {
      const Translation& t = table[static_cast<std::size_t>(k)];
      if ((on[p] & (1u << k)) == 0 || !t.registered || t.from.empty()) continue;
      if (message.substr(p, t.from.size()) == t.from) {
        out += t.to;
        p += t.from.size();
        replaced = true;
      }
    }
    if (!replaced) out += message[p++];
  }
  return out;
}

}  // namespace txl::emu
