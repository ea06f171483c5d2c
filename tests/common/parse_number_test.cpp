#include "common/parse_number.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(ParseLong, DecimalOrHexWholeTextInRange) {
  const struct {
    const char* text;
    bool ok;
    long value;
  } cases[] = {
      {"0", true, 0},         {"300", true, 300},  {"-2", true, -2},     {"0x10", true, 16},
      {"0XfF", true, 255},    {"010", true, 10},   {"08", true, 8},      {"-0x8000", true, -32768},
      {"65535", true, 65535}, {"65536", false, 0}, {"-32769", false, 0}, {"", false, 0},
      {"12x", false, 0},      {"x", false, 0},     {"0x", false, 0},     {"99999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    long v = -1;
    EXPECT_EQ(txl::parse_long(c.text, -32768, 65535, v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : -1) << c.text;
  }
}

}  // namespace
