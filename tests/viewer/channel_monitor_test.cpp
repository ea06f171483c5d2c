// The channel monitor's pure parts: where a channel's status register is,
// the fault texts, and the source view around a line of the work file.
#include "utility/channel_monitor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace txl::utility::monitor {
namespace {

// Registers 8188..8192: the identification mark, then each channel's
// status register location.
TEST(ChannelMonitor, StatusRegisterLocation) {
  const struct {
    std::uint16_t mark;
    std::uint16_t location;
    int expected;  // for channel 3
  } cases[] = {
      {0x9990, 100, 100}, {0x9990, 2, 2},   {0x9990, 2047, 2047},  // a status register the module keeps
      {0x9990, 0, 6},     {0x9990, 1, 6},   {0x9990, 2048, 6},     // none there: the default 2n
      {0x9990, 8190, 6},  {0x0000, 100, 6}, {0x9991, 100, 6},      // a module that does not identify
  };
  for (const auto& k : cases) {
    const std::uint16_t locations[kLocationCount] = {k.mark, 2, 4, k.location, 8};
    EXPECT_EQ(StatusRegisterOf(locations, 3), k.expected) << k.mark << " " << k.location;
  }
}

TEST(ChannelMonitor, FaultTexts) {
  EXPECT_EQ(FaultText(0, 7), "");
  EXPECT_EQ(FaultText(5, 3), "5 division by zero at line 3");
  EXPECT_EQ(FaultText(12, 0), "12 program does not match its check word at line 0");
  EXPECT_EQ(FaultText(8, 9), "8 at line 9");  // no longer given
  EXPECT_EQ(FaultText(99, 65535), "99 at line 65535");
}

std::string Numbered(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "L" + std::to_string(i) + "\n";
  return text;
}

// The rows shown for a line: the line in the middle where the text allows,
// marked; a line that cannot be shown says why in the first row.
TEST(ChannelMonitor, SourceRows) {
  const struct {
    const char* what;
    std::string text;
    int line;
    std::vector<std::string> rows;  // of 5
  } cases[] = {
      {"middle", Numbered(20), 10, {"    8   L8", "    9   L9", "   10 > L10", "   11   L11", "   12   L12"}},
      {"first line", Numbered(20), 1, {"    1 > L1", "    2   L2", "    3   L3", "    4   L4", "    5   L5"}},
      {"last line",
       Numbered(20),
       20,
       {"   16   L16", "   17   L17", "   18   L18", "   19   L19", "   20 > L20"}},
      {"short text", "A\r\nB", 2, {"    1   A", "    2 > B", "", "", ""}},
      {"tabs and control characters", "\tX\x01Y\tZ\n", 1, {"    1 >         X.Y     Z", "", "", "", ""}},
      {"no line yet", Numbered(3), 0, {"No line stored yet", "", "", "", ""}},
      {"past the end", Numbered(3), 4, {"Line 4 is past the end of the work file", "", "", "", ""}},
      {"empty work file", "", 1, {"Line 1 is past the end of the work file", "", "", "", ""}},
      {"before an INCLUDE",
       "A\nB\nInclude \"x.txl\"\nC\n",
       2,
       {"    1   A", "    2 > B", "    3   Include \"x.txl\"", "    4   C", ""}},
      {"at or after an INCLUDE",
       "A\nINCLUDE x\nC\n",
       3,
       {"Line 3 counts the lines of the work file's INCLUDE files", "", "", "", ""}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(SourceRows(SplitWorkText(k.text), k.line, 5), k.rows);
  }
}

}  // namespace
}  // namespace txl::utility::monitor
