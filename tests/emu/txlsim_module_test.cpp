// txlsim's options for the emulated module: --program, --no-run,
// --virtual-time, --trace, --port, and port 1 shared between the link and
// the program on channel 1.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/serial.h"
#include "tests/common/wait_until.h"
#include "tests/emu/compile_in.h"
#include "tests/link/programs.h"

namespace txl::testing {
namespace {

using namespace std::chrono_literals;

std::string compile_text(const TempDir& dir, const std::string& name, const std::string& source) {
  std::ofstream(dir.path() + "/" + name + ".txl") << source;
  return compile_in(dir.path(), name);
}

std::string reg_text(const std::string& link, int reg) {
  return run_program(program_path("txlreg"), {"--port", link, "read", std::to_string(reg)}).out;
}

bool becomes(const std::string& link, int reg, const std::string& value) {
  return wait_until([&] { return reg_text(link, reg) == value + "\n"; });
}

TEST(TxlsimModule, ProgramTraceAndVirtualTime) {
  TempDir dir;
  const std::string obj = compile_text(dir, "p", "DELAY 30000\nR[100] = 1\n");
  SimProcess sim({"--link", dir.path() + "/m", "--program", "2=" + obj, "--virtual-time", "--trace", "--log",
                  dir.path() + "/log"});
  // Five minutes of DELAY pass at once in virtual time.
  EXPECT_TRUE(becomes(dir.path() + "/m", 100, "1"));
  EXPECT_EQ(reg_text(dir.path() + "/m", 1), "0\n");  // halted at its end
  const std::string log = file_text(dir.path() + "/log");
  EXPECT_NE(log.find("module channel 2 line 1"), std::string::npos);
  EXPECT_NE(log.find("module channel 2 line 2"), std::string::npos);
  EXPECT_NE(log.find("module channel 2 halted at line 3"), std::string::npos);
}

TEST(TxlsimModule, NoRunKeepsTheProgramAsRegistersOnly) {
  TempDir dir;
  const std::string obj = compile_text(dir, "p", "R[100] = 1\n");
  SimProcess sim({"--link", dir.path() + "/m", "--program", "1=" + obj, "--no-run"});
  // Nothing to wait for: a program that ran would have set R[100] well within this time.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(reg_text(dir.path() + "/m", 100), "0\n");
  EXPECT_EQ(reg_text(dir.path() + "/m", 1), "1\n");  // the run bit as a download set it
}

TEST(TxlsimModule, PortOneBelongsToTheProgramWhileItSaysSo) {
  TempDir dir;
  const std::string link = dir.path() + "/m";
  const std::string obj = compile_text(dir, "p",
                                       "SET MODE TXL\nON RECEIVE \"Q\" GOTO ANSWER\nWAIT\n"
                                       "ANSWER: TRANSMIT \"HELLO\" SET MODE SYMAX R[100] = 5 RETURN\n");
  SimProcess sim({"--link", link, "--program", "1=" + obj, "--trace", "--log", dir.path() + "/log"});
  ASSERT_TRUE(wait_for_text(dir.path() + "/log", "module channel 1 line 3"));  // waiting for "Q"
  {
    platform::SerialPort port;
    ASSERT_EQ(platform::serial_open(link, port, false), 0);
    const std::uint8_t q = 'Q';
    platform::serial_write_for(port, &q, 1, 1000ms);
    std::uint8_t got[5] = {};
    EXPECT_EQ(platform::serial_read_for(port, got, 5, 3000ms), 5);
    EXPECT_EQ(std::string(got, got + 5), "HELLO");
    platform::serial_close(port);
  }
  EXPECT_TRUE(becomes(link, 100, "5"));  // the link answers again
}

TEST(TxlsimModule, WithTheFrontEndOnTcpPortOneIsTheProgramsOwn) {
  TempDir dir;
  const std::string obj =
      compile_text(dir, "p", "ON RECEIVE \"Q\" GOTO ANSWER\nWAIT\nANSWER: TRANSMIT \"HI\" RETURN\n");
  SimProcess sim({"--protocol", "tcp", "--tcp-port", "0", "--port", "1=" + dir.path() + "/p1", "--program",
                  "1=" + obj, "--trace", "--log", dir.path() + "/log"});
  ASSERT_FALSE(sim.where().empty());
  platform::SerialPort port;
  ASSERT_EQ(platform::serial_open(dir.path() + "/p1", port, false), 0);
  ASSERT_TRUE(wait_for_text(dir.path() + "/log", "module channel 1 line 2"));  // waiting for "Q"
  const std::uint8_t q = 'Q';
  platform::serial_write_for(port, &q, 1, 1000ms);
  std::uint8_t got[2] = {};
  EXPECT_EQ(platform::serial_read_for(port, got, 2, 3000ms), 2);
  EXPECT_EQ(std::string(got, got + 2), "HI");
  platform::serial_close(port);
}

TEST(TxlsimModule, BadModuleOptions) {
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"--program", "5=x.txc"}, "txlsim: bad --program 5=x.txc (CH=FILE, CH 1..4)\n"},
      {{"--program", "1="}, "txlsim: bad --program 1= (CH=FILE, CH 1..4)\n"},
      {{"--port", "0=/tmp/x"}, "txlsim: bad --port 0=/tmp/x (N=PATH, N 1..4)\n"},
      {{"--port", "2=/tmp/a", "--port", "2=/tmp/b"}, "txlsim: module port 2 given twice\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = run_program(program_path("txlsim"), c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.err);
  }
  TempDir dir;
  const RunResult missing =
      run_program(program_path("txlsim"), {"--program", "1=" + dir.path() + "/none.txc"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "txlsim: cannot read " + dir.path() + "/none.txc\n");
}

}  // namespace
}  // namespace txl::testing
