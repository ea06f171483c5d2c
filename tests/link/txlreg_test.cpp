// txlreg's command line against txlsim: what scripts rely on (values one a
// line, exit status 0, 1 with the link's text, 2 for bad usage).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/socket.h"
#include "tests/link/programs.h"

namespace txl::testing {
namespace {

// Against txlsim and the test peer in both modes; the peer holds the
// words of txlsim's module name ("TX", "L4") and autostart register.
class Txlreg : public ::testing::TestWithParam<SymaxPeer> {
 protected:
  void SetUp() override { ASSERT_FALSE(sim->where().empty()); }
  RunResult reg(std::vector<std::string> args) {
    args.insert(args.begin(), {"--port", port});
    return run_program(program_path("txlreg"), args);
  }
  TempDir dir;
  std::string port = dir.path() + "/module";
  std::unique_ptr<SimProcess> sim = start_symax_peer(
      GetParam(), port, {"--set", "8177=21592", "--set", "8178=19508", "--set", "8188=39312"},
      {"--name", "TXL4 Pump Station"});
};

TEST_P(Txlreg, WritesAndReadsInEveryFormat) {
  RunResult r = reg({"write", "300", "1", "0x10", "-2", "65535"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const struct {
    const char* format;
    const char* out;
  } cases[] = {
      {"dec", "1\n16\n65534\n65535\n"},
      {"hex", "0x0001\n0x0010\n0xFFFE\n0xFFFF\n"},
      {"signed", "1\n16\n-2\n-1\n"},
      {"bin", "0000000000000001\n0000000000010000\n1111111111111110\n1111111111111111\n"},
  };
  for (const auto& c : cases) {
    r = reg({"--format", c.format, "read", "300", "4"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.format;
  }
  r = reg({"--crc", "--timeout", "30", "read", "300"});  // module on BCC: every frame refused
  EXPECT_EQ(r.status, 1);
  // What the refused frames left on the line may still be going out: the
  // next requests wait longer than the 1 s default.
  r = reg({"--timeout", "300", "--extended", "--route", "4,5", "read", "8177", "2", "--format", "hex"});
  EXPECT_EQ(r.out, "0x5458\n0x4C34\n") << r.err;
  r = reg({"--timeout", "300", "--link", "net-to-net", "--route", "4,5", "read", "8188"});
  EXPECT_EQ(r.out, "39312\n") << r.err;
}

TEST_P(Txlreg, FailuresAndBadUsage) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* err;  // start of standard error
  } cases[] = {
      {{"read", "0"}, 1, "Illegal read register\n"},
      {{"read", "16384", "2"}, 1, "Illegal read register\n"},
      {{"read", "2147483647", "2"}, 1, "Illegal read register\n"},
      {{"read", "16300", "129"}, 1, "Illegal read register\n"},  // the second request of two
      {{"read", "1", "0"}, 1, "Illegal read count\n"},
      {{"write", "16385", "1"}, 1, "Illegal write register\n"},
      {{"read"}, 2, "txlreg: read or write and a first register expected"},
      {{"fetch", "1"}, 2, "txlreg: unknown command fetch"},
      {{"write", "1"}, 2, "txlreg: write needs at least one value"},
      {{"write", "1", "65536"}, 2, "txlreg: bad value 65536"},
      {{"read", "x"}, 2, "txlreg: bad register x"},
      {{"--link", "carrier-pigeon", "read", "1"}, 2, "txlreg: unknown link type carrier-pigeon"},
      {{"--route", "1,256", "read", "1"}, 2, "txlreg: bad route 1,256"},
      {{"--route", "1,2,3,4,5,6,7,8,9", "read", "1"}, 2, "txlreg: bad route"},
      {{"--baud"}, 2, "txlreg: missing value for --baud"},
      {{"--parity", "mark", "read", "1"}, 2, "txlreg: bad parity mark"},
      {{"--format", "oct", "read", "1"}, 2, "txlreg: bad format oct"},
      {{"--bogus", "read", "1"}, 2, "txlreg: unknown option --bogus"},
      {{"--poll", "0", "read", "1"}, 2, "txlreg: bad poll interval 0"},
      {{"--poll", "1s", "read", "1"}, 2, "txlreg: bad poll interval 1s"},
      {{"--count", "0", "read", "1"}, 2, "txlreg: bad count 0"},
  };
  for (const auto& c : cases) {
    const RunResult r = reg(c.args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    const bool first_block_read = c.args.size() > 1 && c.args[1] == "16300";
    if (!first_block_read) {
      EXPECT_EQ(r.out, "");
    }
  }
  RunResult r = run_program(program_path("txlreg"), {"--port", dir.path() + "/none", "read", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "txlreg: cannot open the symax link: " + dir.path() + "/none: No such file or directory\n");
  // The port and the reason of a TCP link that cannot connect: the port
  // of a listener just closed refuses.
  std::uint16_t closed = 0;
  platform::Socket listener;
  ASSERT_EQ(platform::socket_listen_loopback(0, listener, closed), 0);
  platform::socket_close(listener);
  r = run_program(program_path("txlreg"),
                  {"--link", "tcp", "--tcp-port", std::to_string(closed), "read", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "txlreg: cannot open the tcp link: 127.0.0.1:" + std::to_string(closed) +
                       ": Connection refused\n");
  r = run_program(program_path("txlreg"), {"read", "1"});
  EXPECT_EQ(r.status, 2);
  r = run_program(program_path("txlreg"), {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("symax|net-to-net"), std::string::npos) << r.out;
}

TEST_P(Txlreg, LongBlocksNumbersAndPolling) {
  std::vector<std::string> args = {"write", "1000"};
  std::string expected, numbered;
  for (int i = 0; i < 300; ++i) {
    args.push_back(std::to_string(i * 211 % 65536));
    expected += args.back() + "\n";
  }
  RunResult r = reg(args);  // three requests: 128, 128 and 44
  EXPECT_EQ(r.status, 0) << r.err;
  r = reg({"read", "1000", "300"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);
  r = reg({"--numbered", "--format", "hex", "read", "1127", "3"});
  EXPECT_EQ(r.out, "[1127]: 0x68AD\n[1128]: 0x6980\n[1129]: 0x6A53\n") << r.err;
  // Three rounds 50 ms apart; a write repeated the same way.
  r = reg({"--poll", "0.05", "--count", "3", "--numbered", "read", "8188"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[8188]: 39312\n[8188]: 39312\n[8188]: 39312\n");
  r = reg({"--poll", "0.05", "--count", "2", "write", "5", "7"});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_P(Txlreg, ListPortsNamesEachDevice) {
  setenv("TXL_COM47", port.c_str(), 1);
  const RunResult r = run_program(program_path("txlreg"), {"--list-ports"});
  unsetenv("TXL_COM47");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("COM47\t" + port + "\n"), std::string::npos) << r.out;
}

TEST_P(Txlreg, ComNameThroughTheEnvironment) {
  setenv("TXL_COM5", port.c_str(), 1);
  const RunResult r = run_program(program_path("txlreg"), {"--port", "com5:", "read", "8188"});
  unsetenv("TXL_COM5");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "39312\n");
}

INSTANTIATE_TEST_SUITE_P(Peers, Txlreg, ::testing::ValuesIn(kSymaxPeers),
                         [](const auto& info) { return symax_peer_name(info.param); });

TEST(TxlregSilent, TimeoutIsTheLinksText) {
  TempDir dir;
  SimProcess sim({"--link", dir.path() + "/m", "--silent"});
  const RunResult r = run_program(program_path("txlreg"),
                                  {"--port", dir.path() + "/m", "--timeout", "20", "write", "5", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Write reply timeout\n");
  // Without --timeout a request waits 1 s (100 ticks), not 5.
  const auto start = std::chrono::steady_clock::now();
  const RunResult d = run_program(program_path("txlreg"), {"--port", dir.path() + "/m", "read", "5"});
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(d.err, "Read reply timeout\n");
  EXPECT_GT(waited, 0.9);
  EXPECT_LT(waited, 4.0);
}

// A run that gives up before the slow reply comes leaves it on the line; the
// next run must not take it for the answer to its own request.  Each run
// starts its transaction numbers at a random value, and a reply with fewer
// words than asked for answers no request of this run, so the later run
// asks for more words than the stale reply carries: that holds even when
// the two runs happen to draw the same number.
TEST(TxlregStaleReply, AnEarlierRunsReplyIsNotTaken) {
  TempDir dir;
  const std::string port = dir.path() + "/m";
  SimProcess sim(
      {"--protocol", "symax", "--baud", "1200", "--link", port, "--set", "100=1111", "--set", "200=7777"});
  RunResult r = run_program(program_path("txlreg"), {"--port", port, "--timeout", "10", "read", "100", "5"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Read reply timeout\n");
  r = run_program(program_path("txlreg"), {"--port", port, "--timeout", "300", "read", "200", "6"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "7777\n0\n0\n0\n0\n0\n");
}

}  // namespace
}  // namespace txl::testing
