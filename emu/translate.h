// Output translations (TRANSLATE k: "from" = "to", switched on and off
// inside a message by TON(k) and TOFF(k)).
//
// The marks are the long words compiled code pushed while it built the
// message: bit 31 set for TON, bits 24..30 the translation number - 1, the
// low 24 bits the output cursor at that point.  Between TON(k) and the next
// TOFF(k) (or the end of the message) every occurrence of translation k's
// from-string that starts there is replaced by its to-string; where several
// translations are on, the lowest number is tried first.  A translation that
// is not registered (its TRNSRG bit clear) changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace txl::emu {

struct Translation {
  bool registered = false;
  std::string from;
  std::string to;
};

/// `marks` in the order they were pushed; `start` is the message's address.
std::string apply_translations(std::string_view message, std::uint32_t start,
                               std::span<const std::uint32_t> marks, const std::array<Translation, 8>& table);

}  // namespace txl::emu
