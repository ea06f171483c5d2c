#include "common/number_text.h"

#include <gtest/gtest.h>

namespace {

TEST(NumberText, DecimalOrHexWithinTheRange) {
  struct Case {
    const char* text;
    bool ok;
    long value;
  };
  const Case cases[] = {
      {"100", true, 100},
      {"0100", true, 100},  // a leading zero is no octal
      {"08", true, 8},
      {"0x1F", true, 31},
      {"0X1f", true, 31},
      {"-32768", true, -32768},
      {"0", true, 0},
      {"65535", true, 65535},
      {"65536", false, 0},
      {"-32769", false, 0},
      {"", false, 0},
      {"12x", false, 0},
      {"0x", false, 0},
      {"x10", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    long v = -1;
    EXPECT_EQ(txl::parse_long(c.text, -32768, 65535, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

}  // namespace
