// The rate a module's UART really runs at for a requested baud rate.
#pragma once

#include <cstdint>

namespace txl::utility {

/// Module types of the predictor, in the order of its choice list.
enum class ModuleType : std::uint16_t { kTxl4 = 0, kTxl1 = 1 };

struct BaudPrediction {
  std::uint32_t divisor;  ///< (clock / requested) cut to the divisor's width
  std::uint32_t actual;   ///< clock / divisor, 0 for a divisor of 0
};

/// The divisor and actual rate for a requested rate above 0.
BaudPrediction PredictBaud(ModuleType type, std::uint32_t requested);

/// Rates above this are shown "NOT RECOMMENDED".
inline constexpr std::uint32_t kHighestRecommendedBaud = 19200;

}  // namespace txl::utility
