// Compiled programs on the emulated module, in virtual time: arithmetic,
// control flow, bits and floats, with the values the language's meaning
// gives, written by hand.
#include <gtest/gtest.h>

#include "emu/module.h"
#include "tests/emu/fixture.h"

namespace txl::testing {
namespace {

struct Case {
  const char* source;  // runs to its end; its results in R[100]...
  std::vector<std::int32_t> expected;
  std::vector<std::string> switches = {};
};

void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    VirtualModule m;
    m.set(50, 7);
    m.set(51, static_cast<std::uint16_t>(-3));
    m.load(1, c.source, c.switches);
    m.run(100);
    EXPECT_FALSE(m.module().channel_active(1)) << c.source;
    EXPECT_EQ(m.reg(emu::fault_register(1)), 0) << c.source;
    for (std::size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_EQ(m.reg(100 + static_cast<int>(i)), static_cast<std::uint16_t>(c.expected[i]))
          << c.source << " R[" << 100 + i << "]";
  }
}

TEST(Statements, IntegerArithmetic) {
  check_cases({
      {"R[100] = 1+2*3 R[101] = R[50]-10 R[102] = -R[51] R[103] = ~0 R[104] = 65535+2", {7, -3, 3, -1, 1}},
      {"R[100] = R[50] << 3 R[101] = X8000 >> 15 R[102] = X0FF0 & XFF00 R[103] = X00F0 | X0F00 R[104] = "
       "X00FF ^ X0FF0",
       {56, 1, 0x0F00, 0x0FF0, 0x0F0F}},
      {"R[100] = 300 * 300 R[101] = R[51] * R[50]", {(300 * 300) & 0xFFFF, -21}},
      {"R[100] = -7 / 2 R[101] = -7 % 2 R[102] = 7 / R[51] R[103] = 100 / 7 R[104] = 100 % 7",
       {-3, -1, -2, 14, 2}},
      {"R[100] = 65534 / 2 R[101] = 65535 % 10 R[102] = R[51] / 1", {32767, 5, 65533}, {"-U"}},
      {"R[100] = 1 R[100] = R[100] + R[100] R[R[50]+96] = 9 R[101] = ABS(R[51]) R[102] = ABS(-32768)",
       {2, 3, -32768, 9}},
  });
}

TEST(Statements, ControlFlow) {
  check_cases({
      {"IF R[50] > 5 THEN R[100] = 1 ELSE R[100] = 2\nIF R[51] >= 0 THEN\n R[101] = 1\nELSE\n R[101] = "
       "2\nENDIF",
       {1, 2}},
      {"R[100] = 0 FOR R[101] = 1 TO 10\n R[100] = R[100] + R[101]\nNEXT", {55, 11}},
      {"FOR R[101] = 5 TO 1\n R[100] = 9\nNEXT", {9, 6}},
      {"R[100] = 0 FOR R[101] = 10 DOWNTO 1 STEP -3\n R[100] = R[100] + 1\nNEXT", {4, -2}},
      {"R[100] = 0 WHILE R[100] < 1000\n R[100] = R[100] + 7\nWEND", {1001}},
      {"R[100] = 0 REPEAT\n R[100] = R[100] + 1\nUNTIL R[100] = 5", {5}},
      {"R[100] = 0 GOSUB ADD GOSUB ADD GOTO DONE\nADD: R[100] = R[100] + 10 RETURN\nDONE: R[101] = 1",
       {20, 1}},
      {"R[100] = 1 IF R[50] = 7 THEN STOP\nR[100] = 2", {1}},
  });
}

TEST(Statements, BitsAndLogic) {
  check_cases({
      {"R[100] = 0 R[100].16 = TRUE R[100].1 = 1 = 1 R[101] = X00FF R[101].(R[50]+1) = FALSE",
       {0x8001, 0x007F}},
      {"R[100] = 0 R[101] = 5 IF R[101].1 AND NOT R[101].2 AND R[101].(3) THEN R[100] = 1", {1, 5}},
      {"R[101] = 0 SET R[101].4 SET R[101].(R[50]) TOGGLE R[101].1 TOGGLE R[101].4 CLEAR R[101].(7)", {0, 1}},
      {"R[100] = 0 IF (R[50] > 2) XOR (R[51] > 2) THEN R[100] = 1", {1}},
      {"R[100] = 0 IF R[51] < R[50] OR FALSE THEN R[100] = R[100] + 1\nIF R[51] > -4 THEN R[100] = R[100] + "
       "2",
       {3},
       {"-U"}},
  });
}

TEST(Statements, FloatAssignmentsAndComparisons) {
  VirtualModule m;
  m.set(50, 7);
  m.load(
      1,
      "F[100] = 1.5 F[102] = FLOAT(R[50]) * 2.5 - 0.5 F[104] = F[102] / 4.0 R[106] = TRUNC(F[102] * -1.0)\n"
      "F[108] = -F[100] + 1.0\n"
      "R[110] = 0 IF F[102] > 16.5 THEN R[110] = 1\nIF F[100] = 1.5 THEN R[111] = 1\n"
      "IF F[100] < F[104] THEN R[112] = 1\nIF F[104] <= 1.0 THEN R[113] = 5 ELSE R[113] = 6");
  m.run(100);
  EXPECT_EQ(m.reg(emu::fault_register(1)), 0);
  EXPECT_EQ(m.freg(100), 1.5f);
  EXPECT_EQ(m.reg(100), 0x0000);  // the low word first
  EXPECT_EQ(m.reg(101), 0x3FC0);
  EXPECT_EQ(m.freg(102), 17.0f);
  EXPECT_EQ(m.freg(104), 4.25f);
  EXPECT_EQ(m.sreg(106), -17);
  EXPECT_EQ(m.freg(108), -0.5f);
  EXPECT_EQ(m.reg(110), 1);
  EXPECT_EQ(m.reg(111), 1);
  EXPECT_EQ(m.reg(112), 1);
  EXPECT_EQ(m.reg(113), 6);
}

TEST(Statements, FunctionsAndTimers) {
  VirtualModule m;
  m.set(50, 7);
  m.set(51, static_cast<std::uint16_t>(-3));
  m.load(1,
         "R[100] = MIN(R[50], R[51]) R[101] = MAX(R[50], R[51]) R[102] = SWAP(X1234)\n"
         "SET TIMER R[103] 50 R[104].1 = EXPIRED(R[103]) DELAY 60 R[105].1 = EXPIRED(R[103])\n"
         "R[106].1 = CHANGED(R[50]) R[50] = 8 R[107].1 = CHANGED(R[50]) R[108].1 = CHANGED(R[50].4)\n"
         "R[109] = TICK");
  m.run(200);
  EXPECT_EQ(m.reg(emu::fault_register(1)), 0);
  EXPECT_EQ(m.sreg(100), -3);
  EXPECT_EQ(m.reg(101), 7);
  EXPECT_EQ(m.reg(102), 0x3412);
  EXPECT_EQ(m.reg(104), 0);
  EXPECT_EQ(m.reg(105), 1);
  EXPECT_EQ(m.reg(106), 0);  // the first look sees no change
  EXPECT_EQ(m.reg(107), 1);
  EXPECT_EQ(m.reg(108), 0);  // a mask of its own: first look
  EXPECT_GE(m.reg(109), 60);
  EXPECT_LT(m.reg(109), 70);
}

TEST(Statements, ExpiredComparesTheDeadlineItself) {
  // R[50] holds 0: a firmware that took the deadline 50 for a register
  // number would see the timer as long expired.
  VirtualModule m;
  m.load(1,
         "SET TIMER R[103] 50 R[104].1 = EXPIRED(R[103]) DELAY 49 R[105].1 = EXPIRED(R[103])\n"
         "DELAY 1 R[106].1 = EXPIRED(R[103])");
  m.run(100);
  EXPECT_EQ(m.reg(emu::fault_register(1)), 0);
  EXPECT_EQ(m.reg(103), 50);
  EXPECT_EQ(m.reg(104), 0);
  EXPECT_EQ(m.reg(105), 0);  // tick 49
  EXPECT_EQ(m.reg(106), 1);  // tick 50: reached
}

TEST(Statements, ExpiredPastTick2048AndAcrossTheWrap) {
  // Every 100 ticks from tick 65000, checked every 10: deadlines far above
  // 2048, and from tick 65536 on the low word of the timer starts again at 0.
  VirtualModule m;
  m.load(1,
         "DELAY 30000 DELAY 30000 DELAY 5000\n"
         "SET TIMER R[103] 100\n"
         "LOOP:\n"
         "  IF EXPIRED(R[103]) THEN\n"
         "    R[104] = R[104] + 1 R[105] = TICK SET TIMER R[103] 100\n"
         "  ENDIF\n"
         "  DELAY 10\n"
         "  GOTO LOOP\n");
  m.run(65000);
  EXPECT_EQ(m.reg(103), 65100);
  EXPECT_EQ(m.reg(104), 0);
  m.run(1005);  // to tick 66005: fired at 65100, 65200, ... 66000
  EXPECT_EQ(m.reg(emu::fault_register(1)), 0);
  EXPECT_TRUE(m.module().channel_active(1));
  EXPECT_EQ(m.reg(104), 10);
  EXPECT_EQ(m.reg(105), 66000 - 65536);
  EXPECT_EQ(m.reg(103), 66100 - 65536);
}

TEST(Statements, RunningShowsInTheStatusAndLineRegisters) {
  VirtualModule m;
  m.load(2, "R[100] = 1\nLOOP:\n  R[100] = R[100] + 1\n  DELAY 10\n  GOTO LOOP");
  m.run(25);
  EXPECT_TRUE(m.module().channel_active(2));
  EXPECT_NE(m.reg(m.store().status_register(2)) & 0x8000, 0);
  EXPECT_EQ(m.reg(m.store().status_register(2) + 1), 4);  // DELAY's line
  EXPECT_EQ(m.reg(100), 4);
  m.set(1, 0);  // clearing the run bit stops it
  m.run(100);
  EXPECT_FALSE(m.module().channel_active(2));
  EXPECT_EQ(m.reg(100), 4);
  EXPECT_EQ(m.reg(m.store().status_register(2)) & 0x8000, 0);
}

}  // namespace
}  // namespace txl::testing
