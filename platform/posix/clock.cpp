#include "platform/clock.h"

namespace txl::platform {

bool UtcTime(std::time_t seconds, std::tm& parts) { return gmtime_r(&seconds, &parts) != nullptr; }

bool LocalTime(std::time_t seconds, std::tm& parts) { return localtime_r(&seconds, &parts) != nullptr; }

}  // namespace txl::platform
