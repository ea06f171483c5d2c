// txlload end to end: the program itself downloading objects into txlsim
// over pseudo-terminals (Sy/Max, Net-to-Net, Gateway), the port named COMn
// through TXL_COMn or given as a device path; what the module received is
// read back with txlreg and from txlsim's saved programs.  Objects are made
// here as the compiler lays them out: the words low byte first, then the
// CRC-16/MODBUS check word high byte first.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/serial.h"
#include "tests/gateway/scripted_gateway.h"
#include "tests/link/programs.h"

namespace txl::testing {
namespace {

const std::string kBanner = "Veskaran TXL Downloader  24Dec2026\n";

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The progress line of a download of `words` words into one channel.
std::string progress(int first, int words) {
  std::string s;
  char line[40];
  for (int r = first, left = words; left > 0;) {
    const int n = std::min(left, r < 6951 ? 100 : 7050 - r);
    std::snprintf(line, sizeof line, n == 1 ? "\rSending %4d       " : "\rSending %4d..%4d ", r, r + n - 1);
    s += line;
    r += n;
    left -= n;
  }
  return s;
}

// The verify's progress over the `words` code words of one channel from
// `first`: blocks of 128 read back, each shown as the sending is, with a
// blank that parts it from the next when the output is no terminal.
std::string checking(int first, int words) {
  std::string s;
  char line[40];
  for (int r = first, left = words; left > 0;) {
    const int n = std::min(left, 125);  // the verify reads 125 a block
    std::snprintf(line, sizeof line, n == 1 ? "\rChecking %4d       " : "\rChecking %4d..%4d ", r, r + n - 1);
    s += line;
    r += n;
    left -= n;
  }
  return s;
}

class TxlloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("TXL_COM7");
    unsetenv("TXL_COM97");
  }
  std::string object(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.path() + "/" + name;
    write_file(path, bytes);
    return path;
  }
  std::string saved(int channel) const {
    return read_file(dir_.path() + "/save/CH" + std::to_string(channel) + ".TXC");
  }
  std::vector<std::string> sim_args(std::vector<std::string> extra) {
    make_save_dir();
    // The test objects are no programs: the module stores them, not runs them.
    std::vector<std::string> args = {"--save-dir", dir_.path() + "/save", "--no-run"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  RunResult txlload(const std::vector<std::string>& args) {
    return run_program(program_path("txlload"), args, 90000);
  }
  std::string txlreg(const std::string& port, const std::vector<std::string>& args) {
    std::vector<std::string> a = {"--port", port};
    a.insert(a.end(), args.begin(), args.end());
    return run_program(program_path("txlreg"), a).out;
  }
  void make_save_dir() { std::filesystem::create_directories(dir_.path() + "/save"); }

  TempDir dir_;
};

TEST_F(TxlloadTest, ObjectArrivesByteForByteOverEveryLinkType) {
  struct Case {
    const char* protocol;
    bool com_name;  // the port as COM7: through TXL_COM7, else the device path
    std::vector<std::string> route;
    const char* reg_link;
  };
  const Case cases[] = {
      {"symax", true, {}, "symax"},
      {"symax", false, {"5", "12", "N"}, "net-to-net"},
      {"gateway", true, {"G", "3"}, "gateway"},
  };
  const std::string bytes = program_of(150);
  for (const Case& c : cases) {
    make_save_dir();
    SimProcess sim(sim_args({"--protocol", c.protocol}));
    ASSERT_FALSE(sim.where().empty());
    setenv("TXL_COM7", sim.where().c_str(), 1);
    std::vector<std::string> args = {"2", object("PROG.TXC", bytes), c.com_name ? "COM7:" : sim.where()};
    args.insert(args.end(), c.route.begin(), c.route.end());
    const RunResult r = txlload(args);
    EXPECT_EQ(r.status, 0) << c.protocol;
    EXPECT_EQ(r.out, kBanner + "Status register is at: 4, line number register is at 5\n" +
                         progress(2051, 151) + checking(2051, 151) + "\n151 words transmitted.\n")
        << c.protocol;
    EXPECT_EQ(txlreg(sim.where(),
                     {"--link", c.reg_link, "--route", c.route.empty() ? "0" : "3", "read", "2049", "2"}),
              "2\n302\n")
        << c.protocol;
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_EQ(saved(2), bytes) << c.protocol;
  }
}

// The downloads below run against txlsim and against the test peer in both
// modes (Sy/Max, standard format, as txlload speaks it).  txlsim also saves
// what each channel received; the peer's registers are read back.
class TxlloadPeer : public TxlloadTest, public ::testing::WithParamInterface<SymaxPeer> {
 protected:
  std::unique_ptr<SimProcess> module(const std::vector<std::string>& shared = {}) {
    make_save_dir();
    auto m = start_symax_peer(GetParam(), dir_.path() + "/m", shared,
                              {"--save-dir", dir_.path() + "/save", "--no-run"});
    EXPECT_FALSE(m->where().empty());
    return m;
  }
  bool txlsim() const { return GetParam() == SymaxPeer::kTxlsim; }
};

INSTANTIATE_TEST_SUITE_P(Peers, TxlloadPeer, ::testing::ValuesIn(kSymaxPeers),
                         [](const auto& info) { return symax_peer_name(info.param); });

TEST_P(TxlloadPeer, FullChannelFills2051To7049) {
  auto sim = module();
  const std::string bytes = program_of(4998);  // 4999 words with the check
  const RunResult r = txlload({"1", object("BIG.TXC", bytes), sim->where()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + "Status register is at: 2, line number register is at 3\n" +
                       progress(2051, 4999) + checking(2051, 4999) + "\n4999 words transmitted.\n");
  EXPECT_EQ(txlreg(sim->where(), {"read", "2049", "2"}), "1\n9998\n");
  // The last register holds the check word as the file has it: its two bytes exchanged.
  const unsigned check = static_cast<unsigned char>(bytes[9996]) | static_cast<unsigned char>(bytes[9997])
                                                                       << 8;
  EXPECT_EQ(txlreg(sim->where(), {"read", "7049"}), std::to_string(check) + "\n");
  sim->stop();
  if (txlsim()) {
    EXPECT_EQ(saved(1), bytes);
  }
}

TEST_P(TxlloadPeer, LongObjectNeedsTheCSwitch) {
  auto sim = module();
  const std::string bytes = program_of(5000);  // 5001 words
  const std::string obj = object("LONG.TXC", bytes);

  RunResult r = txlload({"1", obj, sim->where()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "Status register is at: 2, line number register is at 3\n" +
                       progress(2051, 4999) + "\nProgram code too long.  Load aborted.  Use -C switch.\n");

  r = txlload({"1", obj, sim->where(), "-C2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + "Status register is at: 2, line number register is at 3\n" +
                       progress(2051, 4999) + "\nContinuing on channel 2\n\rSending 2050..2051 " +
                       checking(2051, 4999) + checking(2050, 2) + "\n5001 words transmitted.\n");
  EXPECT_EQ(txlreg(sim->where(), {"read", "2049", "2"}), "1\n10002\n");
  sim->stop();
  if (txlsim()) {
    EXPECT_EQ(saved(1), bytes.substr(0, 2 * 4999));
    EXPECT_EQ(saved(2), bytes.substr(2 * 4999));
  }
}

TEST_F(TxlloadTest, AProgramThatStopsAtItsStartIsReported) {
  // An illegal instruction as its first word: the module runs it, it
  // faults at once (code 1), and the loader reads the fault back.  The
  // download stands: the fault is the program's own.
  const std::string obj = object("P.TXC", object_bytes({0x4AFC, 0x4E71}));
  SimProcess sim({"--link", dir_.path() + "/m"});
  const RunResult r = txlload({"2", obj, sim.where(), "-A"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + "Status register is at: 4, line number register is at 5\n" + progress(2051, 3) +
                       checking(2051, 3) +
                       "\n3 words transmitted.\nStarting program on channel 2\n"
                       "Program on channel 2 stopped with fault 1 at line 0\n");
  EXPECT_EQ(txlreg(sim.where(), {"read", "8163"}), "1\n");
}

TEST_P(TxlloadPeer, Autostart) {
  const std::string obj = object("P.TXC", program_of(3));
  auto sim = module({"--set", "8188=39312"});  // txlsim's autostart bits: the others stay
  const RunResult r = txlload({"3", obj, sim->where(), "-a"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + "Status register is at: 6, line number register is at 7\n" + progress(2051, 4) +
                       checking(2051, 4) + "\n4 words transmitted.\nStarting program on channel 3\n");
  EXPECT_EQ(txlreg(sim->where(), {"read", "1"}), "4\n");
  EXPECT_EQ(txlreg(sim->where(), {"read", "8188", "--format", "hex"}), "0x9994\n");
  if (txlsim()) {  // its program runs
    EXPECT_EQ(txlreg(sim->where(), {"read", "6", "--format", "hex"}), "0x8000\n");
  }
}

TEST_P(TxlloadPeer, CrcBlockCheckAndNoVerify) {
  auto sim = module({"--crc"});
  const std::string bytes = program_of(3);
  const RunResult r = txlload({"1", object("P.TXC", bytes), sim->where(), "-K", "/Q"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + "Status register is at: 2, line number register is at 3\n" + progress(2051, 4) +
                       "\n4 words transmitted.\n");
  const unsigned check = static_cast<unsigned char>(bytes[6]) | static_cast<unsigned char>(bytes[7]) << 8;
  EXPECT_EQ(txlreg(sim->where(), {"--crc", "read", "2050", "5"}), "8\n" + std::to_string(0x4EB8) + "\n" +
                                                                      std::to_string(0x0230) + "\n14\n" +
                                                                      std::to_string(check) + "\n");
  sim->stop();
  if (txlsim()) {
    EXPECT_EQ(saved(1), bytes);
  }
}

TEST_F(TxlloadTest, ModulesWithoutAutostartOrFlexibleStatusRegisters) {
  const std::string obj = object("P.TXC", program_of(3));
  SimProcess sim(sim_args({"--no-autostart", "--no-flexible"}));
  const RunResult r = txlload({"3", obj, sim.where(), "-A", "-S100"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + "WARNING: Module not equipped with flexible status registers.\n" +
                       "Status register is at: 6, line number register is at 7\n" + progress(2051, 4) +
                       checking(2051, 4) +
                       "\n4 words transmitted.\nWARNING: Module not equipped for Auto Start.\n");
  EXPECT_EQ(txlreg(sim.where(), {"read", "1"}), "0\n");
}

// A module that never answers: every request waits out its reply timeout,
// so each link type runs as a test of its own, side by side.
struct SilentCase {
  const char* protocol;
  std::vector<std::string> route;
  const char* text;
};

void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.protocol; }

class SilentModule : public TxlloadTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentModule, CannotBeHalted) {
  const SilentCase& c = GetParam();
  SimProcess sim(sim_args({"--protocol", c.protocol, "--silent"}));
  std::vector<std::string> args = {"2", object("P.TXC", program_of(3)), sim.where()};
  args.insert(args.end(), c.route.begin(), c.route.end());
  const RunResult r = txlload(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "Can't halt channel 2. " + c.text + "\n");
}

INSTANTIATE_TEST_SUITE_P(LinkTypes, SilentModule,
                         ::testing::Values(SilentCase{"symax", {}, "Read reply timeout"},
                                           SilentCase{"gateway", {"G", "1"}, "No reply to R command"}),
                         [](const auto& info) { return std::string(info.param.protocol); });

TEST_F(TxlloadTest, ModuleThatKeepsRunning) {
  ScriptedGateway g([](const std::string& line) -> std::string {
    if (line == "R 4 1") return "32768\r";  // the running bit never clears
    if (line == "R 8190 1") return "4\r";
    return line[0] == 'R' ? "0\r" : "\r";
  });
  const RunResult r = txlload({"2", object("P.TXC", program_of(3)), g.path(), "G", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "Can't halt channel 2. Status register 4 still shows the program running\n");
  const std::vector<std::string> lines = g.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "R 4 1"), 20);
}

TEST_F(TxlloadTest, HaltRangeAndTheNSwitch) {
  struct Case {
    std::vector<std::string> switches;
    std::vector<std::string> halts;
  };
  const Case cases[] = {
      {{"-C3"}, {"W 2049 4 0", "W 2049 3 0", "W 2049 2 0"}},
      {{"-C9"}, {"W 2049 4 0", "W 2049 3 0", "W 2049 2 0"}},
      {{}, {"W 2049 2 0"}},
      {{"-C0"}, {}},
      {{"-C3", "-N"}, {}},
  };
  const std::string obj = object("P.TXC", program_of(3));
  for (const Case& c : cases) {
    ScriptedGateway g([](const std::string& line) -> std::string {
      if (line == "R 8190 1") return "4\r";
      return line[0] == 'R' ? "0\r" : "\r";
    });
    std::vector<std::string> args = {"2", obj, g.path(), "G", "1", "-Q"};  // the script holds no code
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    const RunResult r = txlload(args);
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> halts;
    for (const std::string& l : g.lines()) {
      if (l.rfind("W 2049 ", 0) == 0 && l.size() > 9) halts.push_back(l);
    }
    EXPECT_EQ(halts, c.halts) << c.switches.size();
  }
}

TEST_F(TxlloadTest, ArgumentAndPortErrors) {
  const std::string obj = object("P.TXC", program_of(3));
  const std::string source = object("PROG.TXL", "R[1] = 1\r\n");
  object("E.txc", "");
  const std::string odd = object("ODD.TXC", program_of(3) + "x");
  std::string wrong = program_of(3);
  wrong[2] ^= 1;
  const std::string bad_check = object("BAD.TXC", wrong);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"5", obj, "COM7:"}, "Invalid channel 5. Must be 1..4.\n"},
      {{"1", dir_.path() + "/none", "COM7:"}, "Can't open input file.\n"},
      // No TXL_COM97, no 97th port; the reason follows the message.
      {{"1", obj, "COM97:"}, "Can't OpenSymax(COM97:).\nCOM97: no such port on this machine\n"},
      {{"1", obj, "COM97:", "G", "4"}, "Can't OpenGateway(COM97:).\nCOM97: no such port on this machine\n"},
      {{"1", obj, dir_.path() + "/none"},
       "Can't OpenSymax(" + dir_.path() + "/none).\n" + dir_.path() + "/none: No such file or directory\n"},
      {{"1", obj, "-Z"}, "Unrecognized switch: \"-Z\"\n"},
      // Refused before the port is opened (COM97 stands for nothing).
      {{"1", source, "COM97:"}, source + " is not a compiled object\n"},
      {{"1", dir_.path() + "/E", "COM97:"}, dir_.path() + "/E.txc is not a compiled object\n"},
      {{"1", odd, "COM97:"}, odd + " is not a compiled object\n"},
      {{"1", bad_check, "COM97:"}, bad_check + " is not a compiled object\n"},
      {{}, "Channel (1..4)? Status register (2..2047)? Invalid channel 0. Must be 1..4.\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = txlload(c.args);
    EXPECT_EQ(r.status, 1) << c.out;
    EXPECT_EQ(r.out, kBanner + c.out);
  }
}

// A port another program holds is refused, also for root, before a word
// is sent: the message names the port, its device and why.
TEST_F(TxlloadTest, APortInUseIsRefused) {
  const std::string obj = object("P.TXC", program_of(3));
  platform::PseudoTerminal pty;
  platform::SerialHandle keepalive;
  ASSERT_EQ(platform::open_pseudo_terminal(pty, keepalive), 0);
  platform::SerialPort held;
  ASSERT_EQ(platform::serial_open(pty.slave_path, held, false), 0);  // as the terminal emulator opens it
  setenv("TXL_COM7", pty.slave_path.c_str(), 1);
  const RunResult r = txlload({"1", obj, "COM7:"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "Can't OpenSymax(COM7:).\nCOM7 (" + pty.slave_path +
                       ") is in use by another program\n");
  platform::serial_close(held);
  platform::close_serial_handle(pty.master);
  platform::close_serial_handle(keepalive);
}

}  // namespace
}  // namespace txl::testing
