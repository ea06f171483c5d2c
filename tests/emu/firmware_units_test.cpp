// The pure parts of the firmware: numbers as text both ways, the float
// operations and the output translations.
#include <gtest/gtest.h>

#include <bit>

#include "emu/float_ops.h"
#include "emu/radix.h"
#include "emu/translate.h"

namespace txl::emu {
namespace {

TEST(Radix, FormatsEveryRadixAndWidth) {
  const struct {
    std::uint16_t value, radix;
    int width;
    const char* text;
  } cases[] = {
      {0x1A2F, 16, 4, "1A2F"},
      {0x1A2F, 0x4010, 4, "1a2f"},
      {0x1A2F, 16, -1, "1A2F"},
      {0x00AF, 16, 4, "00AF"},
      {0x1A2F, 16, 2, "2F"},
      {42, 10, -1, "42"},
      {0xFFFB, 0x800A, -1, "-5"},
      {0xFFFB, 0x800A, 4, "-005"},
      {0xFFFB, 10, -1, "65531"},
      {7, 8, 3, "007"},
      {5, 2, 8, "00000101"},
      {0, 2, -1, "0"},
      {1234, 100, -1, "\x12\x34"},
      {56, 100, 3, std::string("\0\0\x56", 3).c_str()},
      {0xFFFB, 0x8011, 5, "   -5"},
      {42, 17, 4, "  42"},
      {123, 10, 0, ""},
  };
  for (const auto& c : cases) {
    std::string text;
    ASSERT_TRUE(format_radix(c.value, c.radix, c.width, text)) << c.value << " " << c.radix;
    if (c.radix == 100 && c.width == 3) {
      EXPECT_EQ(text, std::string("\0\0\x56", 3));
    } else {
      EXPECT_EQ(text, c.text) << c.value << " radix " << c.radix << " width " << c.width;
    }
  }
  std::string text;
  EXPECT_FALSE(format_radix(1, 7, -1, text));
  EXPECT_FALSE(format_radix(1, 10, 256, text));
  EXPECT_FALSE(format_radix(1, 10, -2, text));
}

TEST(Radix, ParsesWhatItFormatsAndRefusesTheRest) {
  const struct {
    const char* text;
    std::uint16_t radix;
    bool ok;
    std::uint16_t value;
  } cases[] = {
      {"1A2f", 16, true, 0x1A2F},
      {"0042", 10, true, 42},
      {"-5", 0x800A, true, 0xFFFB},
      {"+7", 0x800A, true, 7},
      {"-5", 10, false, 0},
      {"12x", 10, false, 0},
      {"19", 8, false, 0},
      {"  42", 17, true, 42},
      {"101", 2, true, 5},
      {"-", 0x800A, false, 0},
      // No digit is no number.
      {"", 10, false, 0},
      {"   ", 10, false, 0},
      {"   ", 17, false, 0},
      {" -", 0x800A, false, 0},
      {"", 100, false, 0},
      // 16 bits for the field's sign, leading zeros whatever their number.
      {"65535", 10, true, 65535},
      {"65536", 10, false, 0},
      {"9999999", 10, false, 0},
      {"FFFF", 16, true, 0xFFFF},
      {"10000", 16, false, 0},
      {"32767", 0x800A, true, 32767},
      {"32768", 0x800A, false, 0},
      {"-32768", 0x800A, true, 0x8000},
      {"-32769", 0x800A, false, 0},
      {"0000000000012", 10, true, 12},
      {"177777", 8, true, 0xFFFF},
      {"200000", 8, false, 0},
      {"11111111111111111", 2, false, 0},
  };
  for (const auto& c : cases) {
    std::uint16_t v = 0xBEEF;
    EXPECT_EQ(parse_radix(c.text, c.radix, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  std::uint16_t v = 0;
  EXPECT_TRUE(parse_radix("\x12\x34", 100, v));
  EXPECT_EQ(v, 1234);
  EXPECT_FALSE(parse_radix("\x1A", 100, v));
  EXPECT_TRUE(parse_radix("\x06\x55\x35", 100, v));
  EXPECT_EQ(v, 65535);
  EXPECT_FALSE(parse_radix("\x06\x55\x36", 100, v));
}

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
float value(std::uint32_t b) { return std::bit_cast<float>(b); }

TEST(FloatOps, ArithmeticConversionAndCompare) {
  FloatMachine m;
  m.fp[0] = bits(6.0f);
  m.fp[1] = bits(1.5f);
  ASSERT_TRUE(float_operation(0x3610, m).ok);  // fmul fp0 *= fp1
  EXPECT_EQ(value(m.fp[0]), 9.0f);
  ASSERT_TRUE(float_operation(0x2610, m).ok);  // fdiv
  EXPECT_EQ(value(m.fp[0]), 6.0f);
  ASSERT_TRUE(float_operation(0x4610, m).ok);  // fsub
  EXPECT_EQ(value(m.fp[0]), 4.5f);
  ASSERT_TRUE(float_operation(0x1610, m).ok);  // fadd
  EXPECT_EQ(value(m.fp[0]), 6.0f);
  ASSERT_TRUE(float_operation(0x7600, m).ok);  // fneg fp0
  EXPECT_EQ(value(m.fp[0]), -6.0f);
  m.d[3] = 0xABCDFFF9;                         // -7 in the low word
  ASSERT_TRUE(float_operation(0x62B2, m).ok);  // d3 to fp2
  EXPECT_EQ(value(m.fp[2]), -7.0f);
  m.fp[0] = bits(-2.75f);
  ASSERT_TRUE(float_operation(0x6205, m).ok);  // fp0 to d5, toward zero
  EXPECT_EQ(m.d[5] & 0xFFFF, 0xFFFEu);
  m.fp[0] = bits(1e9f);
  ASSERT_TRUE(float_operation(0x6205, m).ok);
  EXPECT_EQ(m.d[5] & 0xFFFF, 32767u);
  m.constant = bits(2.5f);
  const FloatOutcome load = float_operation(0x6703, m);
  ASSERT_TRUE(load.ok);
  EXPECT_EQ(load.extra_words, 2);
  EXPECT_EQ(value(m.fp[3]), 2.5f);

  const struct {
    float a, b;
    std::uint16_t ccr;
  } compares[] = {{1.0f, 1.0f, 0x04}, {1.0f, 2.0f, 0x09}, {3.0f, 2.0f, 0x00}};
  for (const auto& c : compares) {
    m.fp[0] = bits(c.a);
    m.fp[1] = bits(c.b);
    const FloatOutcome r = float_operation(0x0610, m);
    ASSERT_TRUE(r.ok && r.sets_ccr);
    EXPECT_EQ(r.ccr, c.ccr) << c.a << " vs " << c.b;
  }
  EXPECT_FALSE(float_operation(0x5510, m).ok);
  EXPECT_FALSE(float_operation(0x3618, m).ok);
}

TEST(Translations, ApplyBetweenTheirMarksOnly) {
  std::array<Translation, 8> table;
  table[0] = {true, "|", "\t"};
  table[1] = {true, "AB", ""};
  table[2] = {false, "x", "y"};
  const std::uint32_t start = 0x102000;
  auto on = [&](int k, std::uint32_t pos) {
    return 0x80000000u | static_cast<std::uint32_t>(k - 1) << 24 | (start + pos);
  };
  auto off = [&](int k, std::uint32_t pos) {
    return static_cast<std::uint32_t>(k - 1) << 24 | (start + pos);
  };
  const std::uint32_t marks1[] = {on(1, 2), off(1, 5)};
  EXPECT_EQ(apply_translations("a|b|c|d", start, marks1, table), "a|b\tc|d");
  const std::uint32_t marks2[] = {on(2, 0)};  // no TOFF: to the end
  EXPECT_EQ(apply_translations("xABABy", start, marks2, table), "xy");
  const std::uint32_t marks3[] = {on(3, 0)};  // not registered
  EXPECT_EQ(apply_translations("xx", start, marks3, table), "xx");
}

}  // namespace
}  // namespace txl::emu
