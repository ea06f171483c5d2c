#include "platform/clock.h"

namespace txl::platform {

bool UtcTime(std::time_t seconds, std::tm& parts) { return gmtime_s(&parts, &seconds) == 0; }

bool LocalTime(std::time_t seconds, std::tm& parts) { return localtime_s(&parts, &seconds) == 0; }

}  // namespace txl::platform
