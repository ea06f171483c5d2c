#include "utility/register_viewer.h"

#include <gtest/gtest.h>

#include "ui/screen.h"

namespace txl::utility::viewer {
namespace {

namespace k = ui::key;

TEST(Navigate, KeysAndClamping) {
  struct Case {
    const char* what;
    Position from;
    int key;
    int size;
    Position to;
  };
  const Case cases[] = {
      {"down within the rows", {100, 5, kHex}, k::kDown, 20, {100, 6, kHex}},
      {"down past the last row scrolls by 3", {100, 24, kHex}, k::kDown, 20, {103, 22, kHex}},
      {"down at the very end stays on 8192", {8173, 24, kHex}, k::kDown, 20, {8173, 24, kHex}},
      {"up above the first row scrolls back by 3", {100, 5, kHex}, k::kUp, 20, {97, 7, kHex}},
      {"up at register 2 goes to register 1", {2, 5, kHex}, k::kUp, 20, {1, 5, kHex}},
      {"up at register 1 stays", {1, 5, kHex}, k::kUp, 20, {1, 5, kHex}},
      {"up within the rows near the start", {1, 9, kHex}, k::kUp, 20, {1, 8, kHex}},
      {"page up from 3 gives 1", {3, 8, kHex}, k::kPageUp, 20, {1, 8, kHex}},
      {"page down by half the rows", {100, 8, kHex}, k::kPageDown, 20, {110, 8, kHex}},
      {"page down by half of an odd size, rounded up", {100, 5, kHex}, k::kPageDown, 5, {103, 5, kHex}},
      {"page down near the end", {8170, 6, kHex}, k::kPageDown, 20, {8173, 13, kHex}},
      {"left stops at REGSTR", {1, 5, kRegister}, k::kLeft, 20, {1, 5, kRegister}},
      {"left", {1, 5, kSigned}, k::kLeft, 20, {1, 5, kUnsigned}},
      {"right stops at BINARY", {1, 5, kBinary}, k::kRight, 20, {1, 5, kBinary}},
      {"home to the starting register", {500, 12, kSigned}, k::kHome, 20, {40, 5, kSigned}},
      {"size 1 scrolls by one register", {100, 5, kHex}, k::kDown, 1, {101, 5, kHex}},
      {"size 1 up", {100, 5, kHex}, k::kUp, 1, {99, 5, kHex}},
      {"size 2 down", {100, 6, kHex}, k::kDown, 2, {102, 5, kHex}},
      {"another key only clamps", {8190, 5, kHex}, k::kEnter, 20, {8173, 22, kHex}},
  };
  for (const Case& c : cases) {
    Position p = c.from;
    Navigate(p, c.key, c.size, 40);
    EXPECT_EQ(p, c.to) << c.what << ": got first " << p.first << " row " << p.row << " field " << p.field;
    EXPECT_GE(p.row, kFirstRow) << c.what;
    EXPECT_LE(p.row, kFirstRow + c.size - 1) << c.what;
  }
}

TEST(ClampPosition, FirstTooHighKeepsTheRegisterUnderTheCursor) {
  Position p{8180, 5, kHex};
  ClampPosition(p, 20, false);
  EXPECT_EQ(p, (Position{8173, 12, kHex}));  // 8173..8192 shown, the cursor on 8180
  Position home_end{8192, 5, kHex};
  ClampPosition(home_end, 20, false);
  EXPECT_EQ(home_end, (Position{8173, 24, kHex}));
}

TEST(GoToRegister, TheNumberTypedAppearsOnTheCursorRow) {
  struct Case {
    long number;
    int row;
    Position to;
  };
  const Case cases[] = {
      {100, 7, {98, 7, kRegister}},     {1, 7, {1, 5, kRegister}},        {2, 9, {1, 6, kRegister}},
      {0, 5, {1, 5, kRegister}},        {8192, 5, {8173, 24, kRegister}}, {99999, 10, {8173, 24, kRegister}},
      {8180, 5, {8173, 12, kRegister}},
  };
  for (const Case& c : cases) {
    Position p{500, c.row, kRegister};
    GoToRegister(p, c.number, 20);
    EXPECT_EQ(p, c.to) << c.number << " on row " << c.row << ": got " << p.first << "/" << p.row;
  }
}

TEST(RadixText, StartTextAndBinary) {
  EXPECT_EQ(BinaryText(0x8001), "1000 0000 0000 0001");
  EXPECT_EQ(BinaryText(0), "0000 0000 0000 0000");
  EXPECT_EQ(StartText(kRegister, 8192, 0), "8192");
  EXPECT_EQ(StartText(kHex, 1, 0x1234), "1234");
  EXPECT_EQ(StartText(kHex, 1, 0xab), "00AB");
  EXPECT_EQ(StartText(kUnsigned, 1, 0xFFFF), "65535");
  EXPECT_EQ(StartText(kSigned, 1, 0xFFFF), "-1");
  EXPECT_EQ(StartText(kBinary, 1, 5), "0000 0000 0000 0101");
}

TEST(ParseValue, EachRadix) {
  struct Case {
    int field;
    const char* text;
    int value;  // -1: nothing to write
  };
  const Case cases[] = {
      {kHex, "3", 0x0003},
      {kHex, "FFFF", 0xFFFF},
      {kHex, "12345", 0x2345},  // 16 bits kept
      {kHex, "ab", 0x00AB},
      {kHex, "", -1},
      {kUnsigned, "65535", 65535},
      {kUnsigned, "0", 0},
      {kUnsigned, "65536", -1},
      {kUnsigned, "999999", -1},
      {kSigned, "-1", 0xFFFF},
      {kSigned, "-32768", 0x8000},
      {kSigned, "32767", 0x7FFF},
      {kSigned, "32768", -1},
      {kSigned, "-", -1},
      {kSigned, "1-2", -1},
      {kSigned, "--1", -1},
      {kBinary, "1000 0000 0000 0000", 0x8000},
      {kBinary, "0000 0000 0000 0001", 1},
      {kBinary, "11", 3},
      {kBinary, "   ", -1},
  };
  for (const Case& c : cases) {
    const auto v = ParseValue(c.field, c.text);
    if (c.value < 0) {
      EXPECT_FALSE(v.has_value()) << c.field << " '" << c.text << "'";
    } else {
      ASSERT_TRUE(v.has_value()) << c.field << " '" << c.text << "'";
      EXPECT_EQ(*v, c.value) << c.field << " '" << c.text << "'";
    }
  }
  EXPECT_EQ(ParseRegisterNumber("100"), 100);
  EXPECT_FALSE(ParseRegisterNumber("").has_value());
}

}  // namespace
}  // namespace txl::utility::viewer
