// txlsim.exe, the Windows build's virtual module (registers only), under
// wine, served to this build's programs: Modbus TCP on 127.0.0.1 read and
// written by txlreg and mbpoll, and every serial front end on a wine COM
// port that is one end of a pseudo-terminal cable (socat) whose other end
// txlload and txlreg use.  A download over Sy/Max is verified, read back,
// and saved by the module when Ctrl-C stops it (wine turns SIGINT into
// the console's Ctrl-C).  Each test has COM numbers of its own, as ctest
// runs them side by side in one prefix.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/link/programs.h"
#include "tests/windows/wine_programs.h"

namespace txl::testing {
namespace {

namespace fs = std::filesystem;

// txlsim.exe under wine, started and stopped by the test; where it listens
// without the CR of its text stream.
class SimExe {
 public:
  explicit SimExe(const std::vector<std::string>& args) {
    std::vector<std::string> a = {windows_program("txlsim")};
    a.insert(a.end(), args.begin(), args.end());
    process_ = std::make_unique<SimProcess>(TXL_WINE_RUN, a, 60000);
    where_ = lf_line_ends(process_->where() + "\n");
    where_.pop_back();
    if (!where_.empty() && where_.back() == '\r') where_.pop_back();
  }
  const std::string& where() const { return where_; }
  /// Ctrl-C (SIGINT): the module saves its programs and exits 0.
  int stop() { return process_->stop(SIGINT); }

 private:
  std::unique_ptr<SimProcess> process_;
  std::string where_;
};

// A cable of two pseudo-terminals: the wine COM port `com` on one end, the
// device path of the other end for this build's programs.
struct Cable {
  Cable(const TempDir& dir, int com)
      : bridge(dir.path() + "/module", dir.path() + "/pc", PtyBridge::Ends::kNew),
        port(wine_com_port(com, dir.path() + "/module")),
        pc(dir.path() + "/pc") {}
  PtyBridge bridge;
  std::string port;  // COMn: for txlsim.exe
  std::string pc;
};

TEST(WindowsSim, HelpSaysRegistersOnlyAndWhatNeedsProgramsIsRefused) {
  const RunResult help = run_exe("txlsim", {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--device PORT"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("\nThis txlsim serves registers only: it has no emulated module, so programs\n"
                          "downloaded into it do not run"),
            std::string::npos)
      << help.out;
  // Without Unicorn in it, it is under the toolchain's own licence.
  EXPECT_NE(run_exe("txlsim", {"--version"}).out.find("Released under the MIT License."), std::string::npos);

  const std::string hint = "\nTry 'txlsim --help' for more information.\n";
  const std::string no_emulator =
      " needs the emulated module, which this txlsim has not got (registers only)";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"--program", "1=P.TXC"}, 2, "--program" + no_emulator + hint},
      {{"--protocol", "tcp", "--port", "2=P2"}, 2, "--port" + no_emulator + hint},
      {{"--protocol", "tcp", "--virtual-time"}, 2, "--virtual-time" + no_emulator + hint},
      {{"--protocol", "tcp", "--trace"}, 2, "--trace" + no_emulator + hint},
      {{"--protocol", "tcp", "--control", "C"}, 2, "--control" + no_emulator + hint},
      {{"--protocol", "tcp", "--daemon"}, 2, "--daemon: this system has no background sessions" + hint},
      {{},
       2,
       "this system has no pseudo-terminals: give the serial front end a port with --device COMn:" + hint},
      {{"--protocol", "rtu", "--link", "L"},
       2,
       "this system has no pseudo-terminals: give the serial front end a port with --device COMn:" + hint},
      {{"--device", "COM5:", "--link", "L"},
       2,
       "--link names the pseudo-terminal, and --device serves a port in its place" + hint},
      {{"--protocol", "tcp", "--device", "COM5:"}, 2, "--device needs a serial front end" + hint},
      {{"--device", "COM49:"}, 1, "COM49 (\\\\.\\COM49): No such file or directory\n"},
      {{"--device", "LPT1:"}, 1, "LPT1:: no such port on this machine\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = run_exe("txlsim", c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, "txlsim: " + c.message);
    EXPECT_EQ(r.out, "");
  }
}

TEST(WindowsSim, ModbusTcpOnLoopbackIsReadAndWrittenByTxlregAndMbpoll) {
  // A state file whose name is not ASCII: the name reaches the system as
  // UTF-8, not in its code page.
  TempDir dir;
  const std::string state = dir.path() + "/Zustand-\xc3\xbc\xe2\x82\xac.txt";  // "Zustand-ü€.txt"
  std::ofstream(state) << "100 7\n";
  SimExe sim({"--protocol", "tcp", "--tcp-port", "0", "--state", wine_path(state)});
  ASSERT_EQ(sim.where().rfind("127.0.0.1:", 0), 0u) << sim.where();
  const std::string port = sim.where().substr(sim.where().find(':') + 1);
  const std::vector<std::string> tcp = {"--link", "tcp", "--tcp-port", port};
  auto txlreg = [&](std::vector<std::string> args) {
    args.insert(args.begin(), tcp.begin(), tcp.end());
    return run_program(program_path("txlreg"), args);
  };
  const RunResult write = txlreg({"write", "200", "1", "-2", "0x7fff"});
  EXPECT_EQ(write.status, 0) << write.err;
  EXPECT_EQ(txlreg({"read", "100"}).out, "7\n");
  EXPECT_EQ(txlreg({"read", "200", "3"}).out, "1\n65534\n32767\n");
  // More than one request's worth: txlreg splits it, the module answers each.
  std::vector<std::string> many = {"write", "1000"};
  for (int i = 0; i < 300; ++i) many.push_back(std::to_string(i * 7));
  EXPECT_EQ(txlreg(many).status, 0);
  const RunResult back = txlreg({"read", "1000", "300"});
  std::string expected;
  for (int i = 0; i < 300; ++i) expected += std::to_string(i * 7) + "\n";
  EXPECT_EQ(back.out, expected);

  if (std::string(MBPOLL).empty()) GTEST_SKIP() << "mbpoll is not installed";
  const RunResult poll = run_program(
      MBPOLL, {"-1", "-o", "2", "-m", "tcp", "-p", port, "-a", "1", "-r", "200", "-c", "3", "127.0.0.1"});
  EXPECT_NE(poll.out.find("[200]: \t1\n[201]: \t65534 (-2)\n[202]: \t32767\n"), std::string::npos)
      << poll.out;
  const RunResult put = run_program(
      MBPOLL, {"-1", "-o", "2", "-m", "tcp", "-p", port, "-a", "1", "-r", "300", "127.0.0.1", "4660"});
  EXPECT_NE(put.out.find("Written 1 references."), std::string::npos) << put.out;
  EXPECT_EQ(txlreg({"read", "300"}).out, "4660\n");
  EXPECT_EQ(sim.stop(), 0);
}

TEST(WindowsSim, SymaxOnAComPortTakesADownloadAndSavesItOnCtrlC) {
  TempDir dir;
  const std::string object = compiled_counter(dir.path());
  ASSERT_GT(object.size(), 4u);
  const int words = static_cast<int>(object.size() / 2);

  Cable cable(dir, 41);
  ASSERT_TRUE(cable.bridge.running());
  const fs::path save = fs::path(dir.path()) / "Sicherung-\xc3\xbc";  // not ASCII: "Sicherung-ü"
  fs::create_directories(save);
  SimExe sim({"--device", cable.port, "--save-dir", wine_path(save)});
  ASSERT_EQ(sim.where(), cable.port);

  const RunResult load =
      run_program(program_path("txlload"), {"2", (fs::path(dir.path()) / "count").string(), cable.pc});
  EXPECT_EQ(load.status, 0) << load.out << load.err;
  EXPECT_NE(load.out.find("Checking"), std::string::npos) << load.out;
  EXPECT_NE(load.out.find(std::to_string(words) + " words transmitted."), std::string::npos) << load.out;

  // The words as the download left them: the object from register 2051, low
  // byte first in the file; the program does not run (R[100] stays 0).
  const RunResult read = run_program(
      program_path("txlreg"), {"--port", cable.pc, "--format", "hex", "read", "2051", std::to_string(words)});
  ASSERT_EQ(read.status, 0) << read.err;
  std::string expected;
  for (int i = 0; i < words; ++i) {
    char word[16];
    std::snprintf(word, sizeof word, "0x%02X%02X\n", static_cast<unsigned char>(object[2 * i + 1]),
                  static_cast<unsigned char>(object[2 * i]));
    expected += word;
  }
  EXPECT_EQ(read.out, expected);
  EXPECT_EQ(run_program(program_path("txlreg"), {"--port", cable.pc, "read", "100"}).out, "0\n");

  EXPECT_EQ(sim.stop(), 0);
  EXPECT_TRUE(read_file(save / "CH2.TXC") == object) << "the saved program differs";
}

// The other serial front ends, each on a COM port of its own, written and
// read back by txlreg over its link type.
class WindowsSimSerial : public ::testing::TestWithParam<std::pair<const char*, int>> {};

TEST_P(WindowsSimSerial, TxlregWritesAndReadsOverTheComPort) {
  const auto [protocol, com] = GetParam();
  TempDir dir;
  Cable cable(dir, com);
  ASSERT_TRUE(cable.bridge.running());
  SimExe sim({"--protocol", protocol, "--device", cable.port});
  ASSERT_EQ(sim.where(), cable.port);
  const std::vector<std::string> link = {"--port", cable.pc, "--link", protocol};
  auto txlreg = [&](std::vector<std::string> args) {
    args.insert(args.begin(), link.begin(), link.end());
    return run_program(program_path("txlreg"), args);
  };
  const RunResult write = txlreg({"write", "300", "5", "-6", "0x1234"});
  EXPECT_EQ(write.status, 0) << write.err;
  const RunResult read = txlreg({"read", "300", "3"});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, "5\n65530\n4660\n");
  EXPECT_EQ(sim.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(FrontEnds, WindowsSimSerial,
                         ::testing::Values(std::pair{"rtu", 42}, std::pair{"ascii", 43},
                                           std::pair{"gateway", 44}),
                         [](const auto& info) { return std::string(info.param.first); });

}  // namespace
}  // namespace txl::testing
