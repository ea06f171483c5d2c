// The register viewer's rules that need no screen or link: where the cursor
// and the first register go for each key, and how the text of each radix
// field becomes a register value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/module_map.h"

namespace txl::utility::viewer {

inline constexpr int kRegisters = module_map::kModuleRegisters;  ///< registers 1 to 8192
inline constexpr int kStatusOffset = module_map::kStatusOffset;  ///< status register of r is r + 8192
inline constexpr int kMaxRows = 20;
inline constexpr int kFirstRow = 5;  ///< screen row of the first register shown

/// The cursor fields, left to right.
enum Field : int { kRegister = 1, kHex = 2, kUnsigned = 3, kSigned = 4, kBinary = 5 };

/// The window on the register space: the first register shown, the cursor's
/// screen row (kFirstRow to kFirstRow + size - 1) and field.
struct Position {
  int first = 1;
  int row = kFirstRow;
  int field = kHex;
  bool operator==(const Position&) const = default;
};

/// Keeps `first` in 1 to 8193 - size: below 1 it becomes 1 (the cursor on
/// row 5 when `after_up`); past the end it is pulled back and the cursor
/// moves down as far, so the register under it stays, within the rows shown.
void ClampPosition(Position& position, int size, bool after_up);

/// Applies a navigation key (Down, Up, Left, Right, Home, Page Down, Page
/// Up; any other key only clamps).  Down past the last row and Up above the
/// first scroll by 3 registers (by the size when fewer rows are shown);
/// Home goes to `start_register` on the first row.
void Navigate(Position& position, int key, int size, int start_register);

/// The REGSTR field's result: register `number` (taken into 1 to 8192)
/// appears on the cursor row, or on the row it must take near either end.
void GoToRegister(Position& position, long number, int size);

/// 16 binary digits, most significant first, a blank between groups of 4
/// (19 characters).
std::string BinaryText(std::uint16_t value);

/// The text a field's edit starts from: the register number for kRegister,
/// else the value in the field's radix.
std::string StartText(int field, int register_number, std::uint16_t value);

/// The value typed into a field (kHex ... kBinary), or nothing when the
/// text holds no value that fits 16 bits: HEX accumulates its digits into 16
/// bits; UNSIGN takes 0 to 65535; SIGNED an optional leading '-' and -32768
/// to 32767; BINARY shifts in each '0' and '1' and ignores other characters.
std::optional<std::uint16_t> ParseValue(int field, std::string_view text);

/// The REGSTR field's number, or nothing when it holds no digits.
std::optional<long> ParseRegisterNumber(std::string_view text);

}  // namespace txl::utility::viewer
