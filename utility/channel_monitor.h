// The channel monitor: each of the module's four channels, its state and
// line from its status and line-number registers and, on our virtual
// module, the fault it stopped with; and the work file's text around the
// line of the channel chosen.  It only reads registers, so it watches a
// real module as well.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/module_map.h"
#include "utility/session.h"

namespace txl::utility {

/// CHANNEL MONITOR (Utilities menu): runs until ESC, reading the registers
/// at most ten times a second; Up and Down choose the channel whose line is
/// shown in the work file.
void ChannelMonitor(Session& session);

namespace monitor {

/// Registers read: 8188 (0x9990 on an identified module) and 8189..8192
/// (where each channel's status register is, on modules with flexible status
/// registers); the fault registers of our virtual module, 8161..8168.
inline constexpr int kLocationFirst = module_map::kIdentRegister;
inline constexpr int kLocationCount =
    module_map::status_location_register(module_map::kChannels) - kLocationFirst + 1;
inline constexpr int kFaultFirst = module_map::fault_register(1);
inline constexpr int kFaultCount = 2 * module_map::kChannels;

/// Channel n's status register: the one `locations` (the kLocationCount
/// registers from 8188) name when the module identifies itself and the
/// register is one a status register may be (2..2047), else 2n.  The
/// line-number register is the one after it.
int StatusRegisterOf(const std::uint16_t* locations, int channel);

/// The text shown for a fault: "" for code 0, else the code, its name when
/// it is one of our firmware's and the line ("5 division by zero at line 3").
std::string FaultText(std::uint16_t code, std::uint16_t line);

/// The work file's text as lines, line ends removed, and the number of the
/// first line that is an INCLUDE (0 when none is): from there on, the lines
/// a program stores count the included text as well.
struct WorkText {
  std::vector<std::string> lines;
  int first_include = 0;
};
WorkText SplitWorkText(const std::string& text);

/// The `rows` rows of the source view for line `line` of `text`: each
/// "%5d" line number, a mark (">" for the line, else a blank) and the text,
/// with tabs expanded to columns of 8 and control characters as '.', the
/// line in the middle row where the text allows.  When the line cannot be
/// shown, the first row says why and the others are empty.
std::vector<std::string> SourceRows(const WorkText& text, int line, int rows);

}  // namespace monitor

}  // namespace txl::utility
