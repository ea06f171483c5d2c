// Every program under examples/ compiled, downloaded with txlload into
// txlsim over a pseudo-terminal, started, and doing its job: what it sends
// on its port, what it answers, which registers it sets.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "common/crc16.h"
#include "platform/serial.h"
#include "tests/common/wait_until.h"
#include "tests/emu/compile_in.h"
#include "tests/link/programs.h"

namespace txl::testing {
namespace {

using namespace std::chrono_literals;

// The examples copied into `dir` and `name`.txl compiled there; the path of
// the object.
std::string compile_example(const TempDir& dir, const std::string& name) {
  namespace fs = std::filesystem;
  fs::copy(TXL_EXAMPLES, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  return compile_in(dir.path(), name);
}

// A terminal on one of the module's ports.
class Terminal {
 public:
  explicit Terminal(const std::string& path) {
    EXPECT_EQ(platform::serial_open(path, port_, false), 0) << path;
  }
  ~Terminal() { platform::serial_close(port_); }
  void send(const std::string& text) {
    platform::serial_write_for(port_, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                               1000ms);
  }
  /// What arrives until `end` has come (or 5 s have passed).
  std::string read_until(const std::string& end) {
    std::string got;
    const auto stop = std::chrono::steady_clock::now() + 5s;
    while (got.find(end) == std::string::npos && std::chrono::steady_clock::now() < stop) {
      std::uint8_t b = 0;
      if (platform::serial_read_for(port_, &b, 1, 100ms) == 1) got += static_cast<char>(b);
    }
    return got;
  }

 private:
  platform::SerialPort port_;
};

std::uint16_t read_reg(const std::string& link, int reg) {
  const RunResult r = run_program(program_path("txlreg"), {"--port", link, "read", std::to_string(reg)});
  EXPECT_EQ(r.status, 0) << r.err;
  return static_cast<std::uint16_t>(std::stoul(r.out.empty() ? "0" : r.out));
}

void write_reg(const std::string& link, int reg, int value) {
  const RunResult r = run_program(program_path("txlreg"),
                                  {"--port", link, "write", std::to_string(reg), std::to_string(value)});
  EXPECT_EQ(r.status, 0) << r.err;
}

// Code words (low byte first) followed by their check word, as the compiler
// ends an object: the loader takes any code that carries one.
std::string with_check_word(const std::string& code) {
  std::uint16_t crc = kCrc16Initial;
  for (std::size_t i = 0; i + 1 < code.size(); i += 2) {
    crc = crc16_update(crc16_update(crc, static_cast<std::uint8_t>(code[i + 1])),
                       static_cast<std::uint8_t>(code[i]));
  }
  return code + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF);
}

void download(const std::string& link, int channel, const std::string& object) {
  const RunResult r = run_program(program_path("txlload"), {std::to_string(channel), object, link, "-A"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

// Waits for register `reg` to hold `value`.
bool becomes(const std::string& link, int reg, std::uint16_t value) {
  return wait_until([&] { return read_reg(link, reg) == value; });
}

TEST(Examples, ConverterAnswersOnItsPort) {
  TempDir dir;
  const std::string link = dir.path() + "/m", port = dir.path() + "/p2";
  SimProcess sim({"--link", link, "--port", "2=" + port, "--set", "10=50"});
  ASSERT_FALSE(sim.where().empty());
  download(link, 2, compile_example(dir, "converter"));
  Terminal t(port);
  t.send("?10\r");
  EXPECT_EQ(t.read_until("\r\n"), "=00050\r\n");
  t.send("?3000\r");
  EXPECT_EQ(t.read_until("\r\n"), "?3000\r\n");
  t.send("!P00AB\r");
  EXPECT_EQ(t.read_until("\r\n"), std::string("!OK \0\xAB\r\n", 8));
  EXPECT_EQ(read_reg(link, 11), 0xAB);
  EXPECT_EQ(read_reg(link, 21), 4);          // digits of the last request
  EXPECT_EQ(read_reg(link, 22), 1);          // answers
  EXPECT_NE(read_reg(link, 4) & 0x8000, 0);  // channel 2 runs
}

TEST(Examples, PumpKeepsTheLevel) {
  TempDir dir;
  const std::string link = dir.path() + "/m";
  SimProcess sim({"--link", link, "--set", "10=50"});
  download(link, 1, compile_example(dir, "pump"));
  EXPECT_TRUE(becomes(link, 11, 1));
  write_reg(link, 10, 950);
  EXPECT_TRUE(becomes(link, 11, 0));
  write_reg(link, 10, 1200);
  EXPECT_TRUE(becomes(link, 12, 1));
  write_reg(link, 10, 500);
  EXPECT_TRUE(becomes(link, 12, 0));
}

TEST(Examples, BeaconSendsStatusAndAlarmLines) {
  TempDir dir;
  const std::string link = dir.path() + "/m", port = dir.path() + "/p3";
  SimProcess sim({"--link", link, "--port", "3=" + port, "--set", "10=420", "--log", dir.path() + "/log"});
  Terminal t(port);
  download(link, 3, compile_example(dir, "beacon"));
  EXPECT_EQ(t.read_until("\r\n"), "STS\t00001\t420\t0\r\n");
  write_reg(link, 12, 5);
  EXPECT_EQ(t.read_until("\r\n"), "ALM 0005\r\n");
  EXPECT_TRUE(wait_for_text(dir.path() + "/log", "port 3 RTS off"));  // after the last character
  const std::string text = file_text(dir.path() + "/log");
  EXPECT_NE(text.find("port 3 RTS on"), std::string::npos);
  EXPECT_NE(text.find("port 3 BAUD 19200"), std::string::npos);
}

TEST(Examples, FlowScalesAndSends) {
  TempDir dir;
  const std::string link = dir.path() + "/m", port = dir.path() + "/p4";
  SimProcess sim({"--link", link, "--port", "4=" + port, "--set", "10=2000"});
  Terminal t(port);
  download(link, 4, compile_example(dir, "flow"));
  EXPECT_EQ(t.read_until("\r\n"), "FLOW 124.6\r\n");  // (2000 - 12) * 250 / 3988
  EXPECT_EQ(read_reg(link, 62), 1246);
  write_reg(link, 10, 4000);
  EXPECT_TRUE(becomes(link, 12, 2));  // above 240: alarm bit 2
}

TEST(Examples, GatewayWritesInsideItsWindowOnly) {
  TempDir dir;
  const std::string link = dir.path() + "/m", port = dir.path() + "/p2";
  const std::string log = dir.path() + "/log";
  SimProcess sim({"--link", link, "--port", "2=" + port, "--trace", "--log", log});
  download(link, 2, compile_example(dir, "gateway"));
  Terminal t(port);
  t.send("#10,77\r");
  EXPECT_EQ(t.read_until("\r\n"), "OK\r\n");
  EXPECT_EQ(read_reg(link, 10), 77);
  t.send("#5,1\r");
  EXPECT_EQ(t.read_until("\r\n"), "ERR 5\r\n");
  t.send("#11,");  // cut short: dropped when the frame timeout sends it back to RECEIVE_FRAME
  EXPECT_TRUE(wait_until([&] {
    const std::string text = file_text(log);
    const std::size_t cut = text.find("port 2 rx 23 31 31 2C\n");
    // The trace counts the included lines: its line 27 is RECEIVE_FRAME's ON RECEIVE.
    return cut != std::string::npos && text.find("channel 2 line 27\n", cut) != std::string::npos;
  }));
  t.send("#12,-4\r");
  EXPECT_EQ(t.read_until("\r\n"), "OK\r\n");
  EXPECT_EQ(read_reg(link, 12), 0xFFFC);
  EXPECT_EQ(read_reg(link, 62), 3);
}

// The poller on port 1 of a module whose front end is Modbus TCP, joined by
// a pseudo-terminal pair to a peer module's Sy/Max port: it mirrors the
// peer's registers 4001..4010 and writes its pump command to 4021.
TEST(Examples, PollerMirrorsAPeerOverSyMax) {
  TempDir dir;
  const std::string peer_link = dir.path() + "/peer";
  SimProcess peer(
      {"--link", peer_link, "--set", "4001=500", "--set", "4010=77", "--log", dir.path() + "/peer.log"});
  const std::string obj = compile_example(dir, "poller");
  SimProcess poller({"--protocol", "tcp", "--tcp-port", "0", "--port", "1=" + dir.path() + "/p1", "--set",
                     "11=1", "--program", "1=" + obj});
  ASSERT_FALSE(peer.where().empty());
  ASSERT_FALSE(poller.where().empty());
  PtyBridge cable(dir.path() + "/p1", peer_link);
  const std::string tcp_port = poller.where().substr(poller.where().rfind(':') + 1);
  auto poller_reg = [&](int reg) {
    return run_program(program_path("txlreg"),
                       {"--link", "tcp", "--tcp-port", tcp_port, "--route", "1", "read", std::to_string(reg)})
        .out;
  };
  // It polls once a second; a poll made before the cable was there times out.
  ASSERT_TRUE(wait_until([&] { return poller_reg(100) == "500\n"; }, 10s, 100ms));
  EXPECT_EQ(poller_reg(109), "77\n");
  EXPECT_EQ(poller_reg(2045), "0\n");  // the last network statement's result
  // The peer's line is the cable's now: its log shows the write, which
  // follows the read by a Sy/Max exchange.
  EXPECT_TRUE(wait_for_text(dir.path() + "/peer.log", "symax write 4021 count 1"));
  EXPECT_EQ(poller_reg(8161), "0\n");
}

TEST(Examples, ASourceFileIsRefusedAndGarbageCodeIsJustAFault) {
  TempDir dir;
  const std::string link = dir.path() + "/m";
  SimProcess sim({"--link", link});
  compile_example(dir, "pump");
  std::filesystem::copy_file(dir.path() + "/pump.txl", dir.path() + "/junk.txc");
  RunResult r = run_program(program_path("txlload"), {"2", dir.path() + "/junk.txc", link, "-A"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("junk.txc is not a compiled object"), std::string::npos) << r.out;
  // The same text with a check word passes for an object: its words run.
  std::ifstream in(dir.path() + "/pump.txl", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text.resize(text.size() & ~std::size_t{1});
  std::ofstream(dir.path() + "/junk.txc", std::ios::binary | std::ios::trunc) << with_check_word(text);
  r = run_program(program_path("txlload"), {"2", dir.path() + "/junk.txc", link, "-A"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(wait_until([&] { return read_reg(link, 8163) != 0; }));  // a fault code
  EXPECT_EQ(read_reg(link, 1) & 2, 0);
  // The module goes on serving, and runs the next program.
  download(link, 2, dir.path() + "/pump.txc");
  write_reg(link, 10, 50);
  EXPECT_TRUE(becomes(link, 11, 1));
  EXPECT_EQ(read_reg(link, 8163), 0);
}

TEST(Examples, RandomObjectsDownloadedAndStartedLeaveTheModuleServing) {
  TempDir dir;
  const std::string link = dir.path() + "/m";
  const std::string log = dir.path() + "/log";
  SimProcess sim({"--link", link, "--log", log});
  std::mt19937 random(4);
  for (int ch = 1; ch <= 4; ++ch) {
    std::string bytes(2 * 300, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    const std::string obj = dir.path() + "/r" + std::to_string(ch) + ".txc";
    std::ofstream(obj, std::ios::binary) << with_check_word(bytes);
    download(link, ch, obj);
  }
  // Each channel ends, most as a runaway caught after its second.
  EXPECT_TRUE(wait_until([&] {
    const std::string text = file_text(log);
    for (int ch = 1; ch <= 4; ++ch) {
      const std::string channel = "module channel " + std::to_string(ch) + " ";
      if (text.find(channel + "fault") == std::string::npos &&
          text.find(channel + "halted") == std::string::npos)
        return false;
    }
    return true;
  })) << file_text(log);
  write_reg(link, 500, 1234);
  EXPECT_EQ(read_reg(link, 500), 1234);
  EXPECT_EQ(sim.stop(), 0);  // it was still there, and ends as it should
}

}  // namespace
}  // namespace txl::testing
