// The texts for the numbers devices report: Sy/Max status and error codes,
// Modbus exception codes.
#pragma once

#include <cstddef>

namespace txl::link {

inline constexpr std::size_t kSymaxErrorCount = 136;  // codes 0..135

/// The Sy/Max text for a code; codes above 135 give "Unknown Error Code".
/// Shown as "(%u) %s" with the code.
const char* symax_error_text(unsigned code);

/// The Modbus exception name for codes 1..12, nullptr for any other code.
const char* modbus_exception_name(unsigned code);

}  // namespace txl::link
