// The compiler's view of the interface between compiled code and the module
// firmware (common/firmware_contract.h), with the symbol look-ups of tools
// that read a listing back.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/firmware_contract.h"

namespace txl::compiler::runtime {

using namespace txl::firmware;

/// The address of a listing's jsr operand: an entry symbol, or SET+6*n /
/// MFUNC+6*n.  Empty for anything else.
std::optional<std::uint16_t> entry_by_symbol(std::string_view text);
/// The offset of an A5 field by its symbol.
std::optional<std::uint16_t> a5_field_by_symbol(std::string_view text);

}  // namespace txl::compiler::runtime
