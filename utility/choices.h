// The choice lists of the setup dialogs and the baud table behind the baud
// rate choices.
#pragma once

namespace txl::utility {

/// Baud rate choices, by the setup record's baud index, and the rates they
/// stand for ("134.5" is applied as 135).
inline constexpr const char* kBaudTexts[] = {"50",   "75",   "110",   "134.5", "150",  "300",
                                             "600",  "1200", "1800",  "2400",  "3600", "4800",
                                             "7200", "9600", "14400", "19200", nullptr};
inline constexpr int kBaudRates[] = {50,   75,   110,  135,  150,  300,  600,   1200,
                                     1800, 2400, 3600, 4800, 7200, 9600, 14400, 19200};
inline constexpr const char* kDataBits[] = {"7", "8", nullptr};
inline constexpr const char* kStopBits[] = {"1", "2", nullptr};
inline constexpr const char* kParity[] = {"NONE", "EVEN", "ODD", nullptr};
inline constexpr const char* kYesNo[] = {"YES", "NO", nullptr};

}  // namespace txl::utility
