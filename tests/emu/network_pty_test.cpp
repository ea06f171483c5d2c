// Two txlsim modules joined by a pseudo-terminal pair (socat between
// module A's port 2 and module B's Sy/Max front end): a poller program in A
// READs and WRITEs B's registers along routes, one of them Net-to-Net, sees
// the timeout of a silent peer (A's port 3, with nobody on it) and an
// operand out of range, and goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "tests/common/wait_until.h"
#include "tests/emu/compile_in.h"
#include "tests/link/programs.h"

namespace txl::testing {
namespace {

using namespace std::chrono_literals;

std::string compile_text(const TempDir& dir, const std::string& source) {
  std::ofstream(dir.path() + "/poll.txl") << source;
  return compile_in(dir.path(), "poll");
}

std::string registers(const std::string& link, int first, int count) {
  std::string text = run_program(program_path("txlreg"),
                                 {"--port", link, "read", std::to_string(first), std::to_string(count)})
                         .out;
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

// R[110..] get the result of each statement (2045: channel 1's result).
constexpr char kPoller[] =
    "REPEAT DELAY 1 UNTIL R[99] = 1\n"
    "R[40] = 2 R[41] = 5 R[42] = X800C\n"  // route 5, then 12 Net-to-Net
    "R[200] = 4321 R[201] = 8765 R[21] = 129\n"
    "READ 2 (5) 100, 10, 4\nR[110] = R[2045]\n"
    "WRITE 2 (5, 12) 200, 20, 2\nR[111] = R[2045]\n"
    "READ 2 R[40] 120, 12, 2\nR[112] = R[2045]\n"
    "READ 3 (7) 130, 1, 1\nR[113] = R[2045]\n"      // nobody on port 3
    "READ 2 (5) 130, 1, R[21]\nR[114] = R[2045]\n"  // 129 registers
    "READ 2 (5) 140, 20, 2\nR[115] = R[2045]\n"
    "PRINT 2 (5) \"HELLO \":DEC(R[140],VARIABLE)\nR[116] = R[2045]\n"  // acknowledged by the peer's line
    "R[150] = 1\n";

class TwoModules : public ::testing::TestWithParam<int> {};

TEST_P(TwoModules, PollerReadsAndWritesThePeersRegisters) {
  TempDir dir;
  const std::string baud = std::to_string(GetParam());
  const std::string obj = compile_text(dir, kPoller);
  const std::string a = dir.path() + "/a", b = dir.path() + "/b";
  SimProcess peer({"--link", b, "--baud", baud});
  SimProcess poller({"--link", a, "--baud", baud, "--port", "2=" + dir.path() + "/a2", "--port",
                     "3=" + dir.path() + "/a3", "--program", "1=" + obj});
  ASSERT_FALSE(peer.where().empty());
  ASSERT_FALSE(poller.where().empty());
  ASSERT_EQ(run_program(program_path("txlreg"), {"--port", b, "write", "10", "11", "12", "13", "14"}).status,
            0);
  auto line = std::make_unique<PtyBridge>(dir.path() + "/a2", b);
  ASSERT_TRUE(line->running());
  ASSERT_EQ(run_program(program_path("txlreg"), {"--port", a, "write", "99", "1"}).status, 0);
  ASSERT_TRUE(wait_until([&] { return registers(a, 150, 1) == "1 "; }, 10s, 100ms));
  line.reset();  // B's line is txlreg's again
  EXPECT_EQ(registers(a, 110, 7), "0 0 0 1 19 0 0 ");
  EXPECT_EQ(registers(a, 100, 4), "11 12 13 14 ");
  EXPECT_EQ(registers(b, 20, 2), "4321 8765 ");
  EXPECT_EQ(registers(a, 120, 2), "13 14 ");
  EXPECT_EQ(registers(a, 130, 1), "0 ");  // nothing came: nothing stored
  EXPECT_EQ(registers(a, 140, 2), "4321 8765 ");
  EXPECT_EQ(registers(a, 8161, 1), "0 ");  // no fault
}

INSTANTIATE_TEST_SUITE_P(Baud, TwoModules, ::testing::Values(9600, 115200));

}  // namespace
}  // namespace txl::testing
