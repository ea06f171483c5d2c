// Calendar time broken down in a thread-safe way on every system (gmtime_r
// and localtime_r on POSIX, their _s forms on Windows).
#pragma once

#include <ctime>

namespace txl::platform {

/// `seconds` as UTC; false when the system cannot break it down.
bool UtcTime(std::time_t seconds, std::tm& parts);

/// `seconds` in the local time zone; false when the system cannot.
bool LocalTime(std::time_t seconds, std::tm& parts);

}  // namespace txl::platform
