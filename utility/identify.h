// The module identification read from registers 8176 to 8188.
#pragma once

#include <cstdint>
#include <string>

#include "common/module_map.h"
namespace txl::utility {

inline constexpr int kIdentFirstRegister = module_map::kPortFlagRegister;
inline constexpr int kIdentRegisters = module_map::kIdentRegister - kIdentFirstRegister + 1;
inline constexpr std::uint16_t kIdentMark = module_map::kIdentValue;  // in the last of them

/// The 20-character module name held in registers 8177 to 8186 (high byte
/// first); `registers` are the 13 from 8176.
std::string ModuleName(const std::uint16_t* registers);
/// Whether the name is of the model asked for ("" matches any); the PLV
/// modules are taken for any model.
bool IsModel(const std::string& name, const char* model);
/// The text shown for the module: the name without its trailing padding,
/// and " Port n" when the module tells which of its ports answers (bit 15
/// of register 8176, the port in its low byte).
std::string IdentificationText(const std::uint16_t* registers);

}  // namespace txl::utility
