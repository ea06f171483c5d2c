// The choice lists of the setup dialogs, the baud table behind the baud
// rate choices, and the keys that end the setup forms.
#pragma once

#include "ui/screen.h"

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

/// The keys that end the forms of the link and register viewer setup
/// dialogs: ENTER, ESC, Up, Down and F1.
inline constexpr char kSetupFormKeys[] = {'\r',
                                          '\033',
                                          static_cast<char>(ui::key::kUp),
                                          static_cast<char>(ui::key::kDown),
                                          static_cast<char>(ui::key::kF1),
                                          '\0'};

}  // namespace txl::utility
