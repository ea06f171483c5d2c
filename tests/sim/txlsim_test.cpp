// txlsim as a program: its options as a module shows them over a Sy/Max
// link, a download saved as CH<n>.TXC, its command-line errors, going
// into the background once ready, and Modbus TCP beside the serial link.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include "link/link.h"
#include "platform/socket.h"
#include "tests/link/programs.h"

namespace txl::testing {
namespace {

using link::LinkHandle;

TEST(Txlsim, OptionsShowInTheRegisters) {
  TempDir dir;
  SimProcess sim({"--link", dir.path() + "/m", "--name", "PLV2 Test Module With A Long Name", "--cts", "0x5",
                  "--no-flexible", "--no-autostart", "--set", "300=0x1234", "--set", "301=-1"});
  ASSERT_FALSE(sim.where().empty());
  LinkHandle* h = link::OpenSymax((dir.path() + "/m").c_str(), 0, link::Route{});
  ASSERT_NE(h, nullptr);
  std::uint16_t w[17] = {};
  ASSERT_EQ(link::ReadRegisters(h, 8176, 17, w), 17) << link::LinkErrorText(h);
  std::string name;
  for (int i = 1; i <= 10; ++i) {
    name += static_cast<char>(w[i] >> 8);
    name += static_cast<char>(w[i] & 0xFF);
  }
  EXPECT_EQ(name, "PLV2 Test Module Wit");
  EXPECT_EQ(w[11], 5);
  EXPECT_EQ(w[12], 0x9990);
  const std::uint16_t try_values[] = {0x0001, 100};
  EXPECT_EQ(link::WriteRegisters(h, 8188, 2, try_values), 2);
  ASSERT_EQ(link::ReadRegisters(h, 8188, 2, w), 2);
  EXPECT_EQ(w[0], 0x9990);  // no autostart bits
  EXPECT_EQ(w[1], 0);       // no flexible status register
  ASSERT_EQ(link::ReadRegisters(h, 300, 2, w), 2);
  EXPECT_EQ(w[0], 0x1234);
  EXPECT_EQ(w[1], 0xFFFF);
  link::CloseLink(h);
}

TEST(Txlsim, StateFilePresetsRegisters) {
  TempDir dir;
  std::ofstream(dir.path() + "/state") << "# pump settings\n100 1 2 0x10  # three registers\n\n16384 -1\n";
  SimProcess sim({"--link", dir.path() + "/m", "--state", dir.path() + "/state"});
  const RunResult r = run_program(program_path("txlreg"),
                                  {"--port", dir.path() + "/m", "read", "100", "3", "--format", "hex"});
  EXPECT_EQ(r.out, "0x0001\n0x0002\n0x0010\n") << r.err;
  const RunResult last = run_program(program_path("txlreg"), {"--port", dir.path() + "/m", "read", "16384"});
  EXPECT_EQ(last.out, "65535\n") << last.err;

  const struct {
    const char* text;
    const char* err;
  } bad[] = {{"100\n", ":1: no value"},
             {"1 2\n0 1\n", ":2: bad register 0"},
             {"5 x\n", ":1: bad value x"},
             {"16384 1 2\n", ":1: past register 16384"}};
  for (const auto& b : bad) {
    std::ofstream(dir.path() + "/bad") << b.text;
    const RunResult e = run_program(program_path("txlsim"), {"--state", dir.path() + "/bad"});
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.err.rfind("txlsim: " + dir.path() + "/bad" + b.err + "\n", 0), 0u) << e.err;
  }
}

TEST(Txlsim, DownloadedProgramIsSavedOnTheWayOut) {
  for (int sig : {SIGTERM, SIGINT}) {
    TempDir dir;
    std::vector<std::uint16_t> words;
    for (int i = 0; i < 150; ++i) words.push_back(static_cast<std::uint16_t>(0x4E71 + 3 * i));
    {
      SimProcess sim({"--link", dir.path() + "/m", "--save-dir", dir.path()});
      LinkHandle* h = link::OpenSymax((dir.path() + "/m").c_str(), 0, link::Route{});
      ASSERT_NE(h, nullptr);
      SetLineParameters(h, 19200, 1, 1, 500, 8);
      const std::uint16_t halt[] = {1, 0};
      ASSERT_EQ(link::WriteRegisters(h, 2049, 2, halt), 2);
      ASSERT_EQ(link::WriteRegisters(h, 2051, 100, words.data()), 100) << link::LinkErrorText(h);
      ASSERT_EQ(link::WriteRegisters(h, 2151, 50, words.data() + 100), 50) << link::LinkErrorText(h);
      const std::uint16_t length = 300;
      ASSERT_EQ(link::WriteRegisters(h, 2050, 1, &length), 1);
      link::CloseLink(h);
      EXPECT_EQ(sim.stop(sig), 0);
    }
    std::ifstream in(dir.path() + "/CH1.TXC", std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 300u);
    for (std::size_t i = 0; i < words.size(); ++i) {
      EXPECT_EQ(bytes[2 * i] | bytes[2 * i + 1] << 8, words[i]) << i;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/m")) << "symlink removed";
  }
}

TEST(Txlsim, CommandLineErrors) {
  TempDir dir;
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--bogus"}, 2, "txlsim: unknown option --bogus\n"},
      {{"--protocol", "smoke-signals"}, 2, "txlsim: unknown protocol smoke-signals (symax"},
      {{"--baud", "fast"}, 2, "txlsim: bad value for --baud: fast\n"},
      {{"--cts"}, 2, "txlsim: missing value for --cts\n"},
      {{"--faults", "drop=2"}, 2, "txlsim: bad fault item \"drop=2\"\n"},
      {{"--faults", "drop=0.6,corrupt=0.6"}, 2, "txlsim: fault fractions add up to more than 1\n"},
      {{"--set", "0=1"}, 2, "txlsim: bad --set 0=1"},
      {{"--parity", "mark"}, 2, "txlsim: bad value for --parity: mark\n"},
      {{"--save-dir", dir.path() + "/none"}, 2, "txlsim: --save-dir "},  // refused before any program is lost
      {{"--device", "COM1:", "--link", "L"},
       2,
       "txlsim: --link names the pseudo-terminal, and --device serves a port in its place\n"},
      {{"--protocol", "tcp", "--device", "COM1:"}, 2, "txlsim: --device needs a serial front end\n"},
      {{"--device", dir.path() + "/none"}, 1, "txlsim: " + dir.path() + "/none: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = run_program(program_path("txlsim"), c.args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
  EXPECT_EQ(run_program(program_path("txlsim"), {"--save-dir", dir.path() + "/none"})
                .err.rfind("txlsim: --save-dir " + dir.path() + "/none is not a directory\n", 0),
            0u);
  const std::string plain = dir.path() + "/plain";
  std::ofstream(plain) << "keep me";
  RunResult r = run_program(program_path("txlsim"), {"--link", plain});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "txlsim: " + plain + " exists and is not a symbolic link\n");
  std::ifstream in(plain);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "keep me");
  // A port another program listens on: the system's reason.
  std::uint16_t taken = 0;
  platform::Socket listener;
  ASSERT_EQ(platform::socket_listen_loopback(0, listener, taken), 0);
  r = run_program(program_path("txlsim"), {"--protocol", "tcp", "--tcp-port", std::to_string(taken)});
  platform::socket_close(listener);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "txlsim: cannot listen on 127.0.0.1:" + std::to_string(taken) + ": Address already in use\n");
  r = run_program(program_path("txlsim"), {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--faults SPEC"), std::string::npos);
}

// --device: a serial front end on an existing port (one end of a cable),
// which it holds: a second module on it is refused.
TEST(Txlsim, DeviceServesAnExistingPortAndHoldsIt) {
  TempDir dir;
  const std::string module = dir.path() + "/module", pc = dir.path() + "/pc";
  PtyBridge cable(module, pc, PtyBridge::Ends::kNew);
  ASSERT_TRUE(cable.running());
  SimProcess sim({"--device", module, "--set", "100=42"});
  ASSERT_EQ(sim.where(), module);
  RunResult r = run_program(program_path("txlreg"), {"--port", pc, "write", "101", "7", "-1"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = run_program(program_path("txlreg"), {"--port", pc, "read", "100", "3"});
  EXPECT_EQ(r.out, "42\n7\n65535\n") << r.err;
  r = run_program(program_path("txlsim"), {"--device", module}, 5000);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(" is in use by another program\n"), std::string::npos) << r.err;
  EXPECT_EQ(sim.stop(), 0);
}

// A second module on the same --link path is refused while the first runs
// (it would take the path over and strand the first one's peers); once the
// first has ended, the path is free again.  The log stamps local time.
TEST(Txlsim, OneModulePerLinkPathAndWallClockLog) {
  TempDir dir;
  const std::string link = dir.path() + "/m";
  auto first =
      std::make_unique<SimProcess>(std::vector<std::string>{"--link", link, "--log", dir.path() + "/log"});
  ASSERT_FALSE(first->where().empty());
  RunResult r = run_program(program_path("txlsim"), {"--link", link}, 5000);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("txlsim: " + link + " is served by another txlsim (pid ", 0), 0u) << r.err;
  r = run_program(program_path("txlreg"), {"--port", link, "read", "8188"});
  EXPECT_EQ(r.out, "39312\n") << "the first module still serves: " << r.err;
  first.reset();
  SimProcess second({"--link", link});
  EXPECT_FALSE(second.where().empty());

  std::ifstream in(dir.path() + "/log");
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  char today[16];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(today, sizeof today, "%Y-%m-%d", &local);
  EXPECT_EQ(line.substr(0, 10), today) << line;
  const std::string shape = "dddd-dd-dd dd:dd:dd.dddddd ";
  ASSERT_GT(line.size(), shape.size());
  for (std::size_t k = 0; k < shape.size(); ++k) {
    EXPECT_TRUE(shape[k] == 'd' ? std::isdigit(static_cast<unsigned char>(line[k])) != 0
                                : line[k] == shape[k])
        << line;
  }
}

// --daemon returns once the link is there, with the pid on its output and in
// the pid file; the module's messages after that go to its --log.  A module
// that cannot start makes --daemon fail with its reason.
TEST(Txlsim, DaemonReturnsOnceReady) {
  TempDir dir;
  const std::string link = dir.path() + "/m", pid_file = dir.path() + "/pid";
  RunResult r =
      run_program(program_path("txlsim"), {"--link", link, "--daemon", "--pid-file", pid_file, "--log",
                                           dir.path() + "/log", "--program", "1=" + dir.path() + "/none"});
  EXPECT_EQ(r.status, 1);  // its reason comes from the background process
  EXPECT_EQ(r.err, "txlsim: cannot read " + dir.path() + "/none\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(std::filesystem::exists(pid_file));

  const std::string object = dir.path() + "/p.txc", saves = dir.path() + "/saves";
  std::ofstream(object, std::ios::binary) << std::string("\x71\x4E\x75\x4E\0\0", 6);  // nop, rts, check
  std::filesystem::create_directory(saves);
  r = run_program(program_path("txlsim"),
                  {"--link", link, "--daemon", "--pid-file", pid_file, "--log", dir.path() + "/log",
                   "--save-dir", saves, "--program", "1=" + object});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const int pid = std::atoi(r.out.c_str());
  ASSERT_GT(pid, 0) << r.out;
  EXPECT_EQ(r.out, std::to_string(pid) + "\n");
  std::ifstream in(pid_file);
  std::string written;
  std::getline(in, written);
  EXPECT_EQ(written, std::to_string(pid));
  const RunResult read = run_program(program_path("txlreg"), {"--port", link, "read", "8188"});
  EXPECT_EQ(read.out, "39312\n") << read.err;  // no wait needed
  std::filesystem::remove(saves);              // the save on the way out fails: said in the log
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  for (int i = 0; i < 500 && std::filesystem::exists(pid_file); ++i) ::usleep(10000);
  EXPECT_FALSE(std::filesystem::exists(pid_file)) << "removed at exit";
  EXPECT_FALSE(std::filesystem::exists(link));
  std::ifstream log(dir.path() + "/log");
  const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find("txlsim: cannot write " + saves + "/CH1.TXC: No such file or directory\n"),
            std::string::npos)
      << logged;

  // A pid file that cannot be written: the module does not serve.
  r = run_program(program_path("txlsim"), {"--link", link, "--pid-file", dir.path() + "/no/pid"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("txlsim: cannot write " + dir.path() + "/no/pid: No such file or directory\n"),
            std::string::npos)
      << r.err;
}

// --also-tcp: while txlload holds the serial link with a download, txlreg
// and mbpoll read the same registers over Modbus TCP, and what they read is
// what the download wrote.  Asking for it beside the TCP front end, or on a
// port that is taken, is refused.
TEST(Txlsim, AlsoTcpServesBesideTheSerialLink) {
  TempDir dir;
  const std::string link = dir.path() + "/m";
  SimProcess sim({"--link", link, "--also-tcp", "0", "--baud", "19200"});
  ASSERT_FALSE(sim.where().empty());  // the pseudo-terminal
  const std::string tcp = sim.read_line();
  ASSERT_EQ(tcp.rfind("127.0.0.1:", 0), 0u) << tcp;
  const std::string port = tcp.substr(10);
  const auto over_tcp = [&](const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--link", "tcp", "--tcp-port", port};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(program_path("txlreg"), all);
  };

  const int words = 1500;  // a few seconds on the line
  const std::string object = dir.path() + "/P.TXC", bytes = program_of(words);
  std::ofstream(object, std::ios::binary) << bytes;
  std::atomic<bool> loading = true;
  RunResult load;
  std::thread loader([&] {
    load = run_program(program_path("txlload"), {"1", object, link, "-Q"}, 60000);
    loading = false;
  });
  int reads_during_load = 0;
  while (loading) {
    const RunResult r = over_tcp({"read", "8188"});
    EXPECT_EQ(r.out, "39312\n") << r.err;
    if (loading) ++reads_during_load;
  }
  loader.join();
  ASSERT_EQ(load.status, 0) << load.out << load.err;
  EXPECT_GT(reads_during_load, 0) << "no TCP read while the download ran";

  std::string expected;  // the code words as the download wrote them, the check word last
  for (int i = 0; i <= words; ++i) {
    expected += std::to_string(static_cast<unsigned char>(bytes[2 * i]) |
                               static_cast<unsigned char>(bytes[2 * i + 1]) << 8) +
                "\n";
  }
  const RunResult area = over_tcp({"read", "2051", std::to_string(words + 1)});
  EXPECT_EQ(area.out, expected) << area.err;
  const RunResult serial = run_program(program_path("txlreg"), {"--port", link, "read", "2051", "3"});
  EXPECT_EQ(over_tcp({"read", "2051", "3"}).out, serial.out) << serial.err;
  if (std::string(MBPOLL).empty()) {
    std::fprintf(stderr, "mbpoll is not installed: its read is left out\n");
  } else {
    const RunResult polled = run_program(
        MBPOLL, {"-1", "-o", "2", "-m", "tcp", "-p", port, "-a", "1", "-r", "2051", "-c", "2", "127.0.0.1"});
    std::istringstream lines(serial.out);
    std::string first, second;
    lines >> first >> second;
    EXPECT_NE(polled.out.find("[2051]: \t" + first), std::string::npos) << polled.out << polled.err;
    EXPECT_NE(polled.out.find("[2052]: \t" + second), std::string::npos) << polled.out << polled.err;
  }
  EXPECT_EQ(sim.stop(), 0);

  // In the background the port is found in the log.
  const std::string log = dir.path() + "/log";
  RunResult r =
      run_program(program_path("txlsim"), {"--link", link, "--also-tcp", "0", "--daemon", "--log", log});
  ASSERT_EQ(r.status, 0) << r.err;
  const int pid = std::atoi(r.out.c_str());
  ASSERT_GT(pid, 0) << r.out;
  std::ifstream in(log);
  const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t at = logged.find("serving tcp on 127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << logged;
  const std::string daemon_port = logged.substr(at + 25, logged.find('\n', at) - at - 25);
  r = run_program(program_path("txlreg"), {"--link", "tcp", "--tcp-port", daemon_port, "read", "8188"});
  EXPECT_EQ(r.out, "39312\n") << r.err;
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  for (int i = 0; i < 500 && std::filesystem::exists(link); ++i) ::usleep(10000);
  EXPECT_FALSE(std::filesystem::exists(link)) << "ended";

  r = run_program(program_path("txlsim"), {"--protocol", "tcp", "--also-tcp", "0"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("txlsim: --also-tcp needs a serial front end", 0), 0u) << r.err;
  std::uint16_t taken = 0;
  platform::Socket listener;
  ASSERT_EQ(platform::socket_listen_loopback(0, listener, taken), 0);
  r = run_program(program_path("txlsim"), {"--link", link, "--also-tcp", std::to_string(taken)});
  platform::socket_close(listener);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "txlsim: cannot listen on 127.0.0.1:" + std::to_string(taken) + ": Address already in use\n");
  EXPECT_FALSE(std::filesystem::exists(link));
}

}  // namespace
}  // namespace txl::testing
