// SET CAPITALIZE, DUPLEX, MULTIDROP and DEBUG on the emulated module: what
// each does to the bytes a port carries.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "emu/module.h"
#include "tests/emu/fixture.h"
#include "tests/link/programs.h"

namespace txl::testing {
namespace {

constexpr char kEcho[] = "ON RECEIVE \"HELLO\" GOTO GOT\nWAIT\nGOT: R[100] = 1\nSTOP\n";

TEST(PortSettings, CapitalizeReceivedLetters) {
  for (const bool on : {false, true}) {
    VirtualModule m;
    m.load(1, std::string(on ? "SET CAPITALIZE 1\n" : "") + kEcho);
    m.run(5);
    m.send(1, "he");
    m.send(1, "llo!");
    m.run(5);
    EXPECT_EQ(m.reg(100), on ? 1 : 0) << on;
  }
}

TEST(PortSettings, HalfDuplexEchoesWhatThePortReceives) {
  const struct {
    const char* setting;
    std::string echoed;
  } cases[] = {{"", ""},
               {"SET DUPLEX FULL\n", ""},
               {"SET DUPLEX HALF\n", "xHELLO"},
               {"SET DUPLEX HALF CAPITALIZE 1\n", "XHELLO"}};
  for (const auto& c : cases) {
    VirtualModule m;
    m.load(2, std::string(c.setting) + kEcho);
    m.run(5);
    m.send(2, "xHELLO");
    m.run(5);
    EXPECT_EQ(m.reg(100), 1) << c.setting;
    EXPECT_EQ(m.sent(2), c.echoed) << c.setting;
  }
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PortSettings, MultidropKeysRtsForEachMessage) {
  TempDir dir;
  VirtualModule m;
  m.log_to(dir.path() + "/log");
  // 100 characters at 1200 baud, 10 bits each: 84 ticks on the wire.
  m.load(3, "SET BAUD 1200 MULTIDROP 1\nTRANSMIT RAW(R[10],100)\nWAIT\n");
  m.run(0);
  EXPECT_TRUE(m.module().port_state(3).rts);
  m.run(80);
  EXPECT_TRUE(m.module().port_state(3).rts);
  m.run(10);
  EXPECT_FALSE(m.module().port_state(3).rts);
  const std::string log = file_text(dir.path() + "/log");
  const auto on = log.find("module port 3 RTS on");
  ASSERT_NE(on, std::string::npos);
  EXPECT_NE(log.find("module port 3 RTS off", on), std::string::npos);
}

TEST(PortSettings, DebugLogsThePortsTrafficWithTheLine) {
  TempDir dir;
  VirtualModule m;
  m.log_to(dir.path() + "/log");
  m.load(1, "SET DEBUG 1\nTRANSMIT \"OK\"\nON RECEIVE \"A\" RETURN\nWAIT\n");
  m.run(5);
  m.send(1, "A");
  m.run(5);
  const std::string log = file_text(dir.path() + "/log");
  EXPECT_NE(log.find("module port 1 debug tx 4F 4B (line 2)"), std::string::npos) << log;
  EXPECT_NE(log.find("module port 1 debug rx 41 (channel 1 at line 4)"), std::string::npos) << log;
}

}  // namespace
}  // namespace txl::testing
