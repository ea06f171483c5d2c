// txlreg's command line against txlsim: what scripts rely on (values one a
// line, exit status 0, 1 with the link's text, 2 for bad usage).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/socket.h"
#include "tests/link/programs.h"

namespace txl::testing {
namespace {

class Txlreg : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(sim.where().empty()); }
  RunResult reg(std::vector<std::string> args) {
    args.insert(args.begin(), {"--port", port});
    return run_program(program_path("txlreg"), args);
  }
  TempDir dir;
  std::string port = dir.path() + "/module";
  SimProcess sim{{"--link", port, "--name", "TXL4 Pump Station"}};
};

TEST_F(Txlreg, WritesAndReadsInEveryFormat) {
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
  r = reg({"--extended", "--route", "4,5", "read", "8177", "2", "--format", "hex"});
  EXPECT_EQ(r.out, "0x5458\n0x4C34\n") << r.err;
  r = reg({"--link", "net-to-net", "--route", "4,5", "read", "8188"});
  EXPECT_EQ(r.out, "39312\n") << r.err;
}

TEST_F(Txlreg, FailuresAndBadUsage) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* err;  // start of standard error
  } cases[] = {
      {{"read", "0"}, 1, "Illegal read register\n"},
      {{"read", "16384", "2"}, 1, "Illegal read register\n"},
      {{"read", "2147483647", "2"}, 1, "Illegal read register\n"},
      {{"read", "1", "129"}, 1, "Illegal read count\n"},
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
  };
  for (const auto& c : cases) {
    const RunResult r = reg(c.args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  RunResult r = run_program(program_path("txlreg"), {"--port", dir.path() + "/none", "read", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "txlreg: cannot open the symax link: " + dir.path() + "/none: No such file or directory\n");
  // The port and the reason of a TCP link that cannot connect: the port
  // of a listener just closed refuses.
  std::uint16_t closed = 0;
  platform::socket_close(platform::socket_listen_loopback(0, closed));
  r = run_program(program_path("txlreg"), {"--link", "tcp", "--tcp-port", std::to_string(closed), "read", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "txlreg: cannot open the tcp link: 127.0.0.1:" + std::to_string(closed) + ": Connection refused\n");
  r = run_program(program_path("txlreg"), {"read", "1"});
  EXPECT_EQ(r.status, 2);
  r = run_program(program_path("txlreg"), {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("symax|net-to-net"), std::string::npos) << r.out;
}

TEST_F(Txlreg, ComNameThroughTheEnvironment) {
  setenv("TXL_COM5", port.c_str(), 1);
  const RunResult r = run_program(program_path("txlreg"), {"--port", "com5:", "read", "8188"});
  unsetenv("TXL_COM5");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "39312\n");
}

TEST(TxlregSilent, TimeoutIsTheLinksText) {
  TempDir dir;
  SimProcess sim({"--link", dir.path() + "/m", "--silent"});
  const RunResult r = run_program(program_path("txlreg"),
                                  {"--port", dir.path() + "/m", "--timeout", "20", "write", "5", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Write reply timeout\n");
}

}  // namespace
}  // namespace txl::testing
