// The loader's command line: arguments, route text, link choice, and every
// message that ends a run before a module is needed.
#include "download/loader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/serial.h"

namespace txl::download {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBannerLine = "Veskaran TXL Downloader  24Dec2026\n";

struct LoaderRun {
  int status;
  std::string output;  // after the banner
};

LoaderRun run(const std::vector<std::string>& args, const std::string& input = "") {
  std::FILE* in = std::tmpfile();
  std::fputs(input.c_str(), in);
  std::rewind(in);
  std::FILE* out = std::tmpfile();
  const int status = run_loader(args, in, out);
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(in);
  std::fclose(out);
  EXPECT_EQ(text.rfind(kBannerLine, 0), 0u) << text;
  return {status, text.substr(std::min(text.size(), std::string(kBannerLine).size()))};
}

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("txlload_test." + std::to_string(std::random_device{}()));
    ASSERT_TRUE(fs::create_directory(dir_));
    std::FILE* f = std::fopen((dir_ / "PROG.TXC").string().c_str(), "wb");
    const unsigned char bytes[] = {0xB8, 0x4E, 0x30, 0x02, 0x5D, 0x96};  // with its check word
    std::fwrite(bytes, 1, sizeof bytes, f);
    std::fclose(f);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string object() const { return (dir_ / "PROG.TXC").string(); }
  fs::path dir_;
};

TEST_F(LoaderTest, HelpPrintsTheSynopsis) {
  const std::string synopsis =
      "Usage is:\n"
      "  TXLLOAD <channel> <file>[.TXC] <port> [<route>] switches\n"
      "  where <channel> is the TXL channel (1 through 4), <port>\n"
      "  is a PC COM port name (for example COM1:) or a Sy/Link\n"
      "  base address in hex (for example CA00) or the literal\n"
      "  string \"SFI610\".\n"
      "\n"
      "Switches:\n"
      "  -A        Enable autostart for download program.\n"
      "  -S<reg>   Move status registers to reg and reg+1\n"
      "  -C<count> Load long program in <count> contiguous channels.\n"
      "  -K        Sy/Max CRC-16 block check (the module's CRC setting).\n"
      "  -Q        Quick: do not read the program back to verify it.\n"
      "  -?        Display this help message.\n";
  for (const char* sw : {"-?", "/?", "-h", "/H"}) {
    const LoaderRun r = run({"2", sw, "-W"});
    EXPECT_EQ(r.status, 0) << sw;
    EXPECT_EQ(r.output, synopsis) << sw;
  }
}

TEST_F(LoaderTest, FailuresBeforeAnyModuleIsReached) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string output;
  };
  const std::string obj = object();
  const Case cases[] = {
      {{"-W"}, "", "Unrecognized switch: \"-W\"\n"},
      {{"1", "-x5", "-?"}, "", "Unrecognized switch: \"-x5\"\n"},
      {{"-"}, "", "Unrecognized switch: \"-\"\n"},
      {{"5", obj, "COM1:"}, "", "Invalid channel 5. Must be 1..4.\n"},
      {{"5", "missing"}, "", "Invalid channel 5. Must be 1..4.\n"},  // before the file
      {{}, "7\n9\n", "Channel (1..4)? Status register (2..2047)? Invalid channel 7. Must be 1..4.\n"},
      {{"x", "-A"}, "", "Channel (1..4)? Status register (2..2047)? Invalid channel 0. Must be 1..4.\n"},
      {{"2", (dir_ / "missing").string(), "COM1:"}, "", "Can't open input file.\n"},
      {{"2"}, "\n", "File? Can't open input file.\n"},
      {{"2", dir_.string()}, "", "Can't open input file.\n"},  // a directory is no object
      {{"2", obj, "CA00"}, "", "Can't OpenSylink(CA00).\n"},
      {{"2", obj, "d300"}, "", "Can't OpenSylink(d300).\n"},
      {{"2", obj}, "", "Can't access SFI610.\n"},
      {{"2", obj, "SFI"}, "", "Can't access SFI610.\n"},
      // The reason follows the message.
      {{"2", obj, "C9FF"}, "", "Can't OpenSymax(C9FF).\nC9FF: no such port on this machine\n"},
      {{"2", obj, "SFI6100"}, "", "Can't OpenSymax(SFI6100).\nSFI6100: no such port on this machine\n"},
      {{"2", obj, "/nonexistent/tty", "5", "12", "N"},
       "",
       "Can't OpenSymax(/nonexistent/tty).\n/nonexistent/tty: No such file or directory\n"},
      {{"2", obj, "CA00", "G", "3"}, "", "Can't OpenGateway(CA00).\nCA00: no such port on this machine\n"},
      {{"2", obj, "COM1:", "1 2 3 4 5 6 7 8 G"}, "", "Can't OpenGateway(COM1:).\n"},  // 8 drops: too many
      {{"2", obj, "COM1:", "5", "300"}, "", "Invalid drop 300. Must be 0..255.\n"},
  };
  for (const Case& c : cases) {
    const LoaderRun r = run(c.args, c.input);
    EXPECT_EQ(r.status, 1) << c.output;
    EXPECT_EQ(r.output, c.output);
  }
}

TEST_F(LoaderTest, ObjectFoundWithoutRegardToCaseAndWithTxc) {
  for (const std::string name : {"PROG.TXC", "prog.txc", "PROG", "prog"}) {
    const LoaderRun r = run({"2", (dir_ / name).string()});
    EXPECT_EQ(r.output, "Can't access SFI610.\n") << name;  // the file was opened
  }
}

TEST_F(LoaderTest, StatusRegisterCheckedOnceTheLinkIsOpen) {
  platform::PseudoTerminal pty;
  platform::SerialHandle keepalive;
  const int e = platform::open_pseudo_terminal(pty, keepalive);
  if (e == ENOSYS) GTEST_SKIP() << "no pseudo-terminals on this system";
  ASSERT_EQ(e, 0);
  for (const char* sw : {"-S2048", "-S1", "-S-4"}) {
    const LoaderRun r = run({"1", object(), pty.slave_path, sw});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "Invalid status register " + std::string(sw + 2) + ". Must be 2..2047\n");
  }
  platform::close_serial_handle(pty.master);
  platform::close_serial_handle(keepalive);
}

TEST(LoaderArguments, PositionalArgumentsAndSwitchesAnywhere) {
  const LoaderArguments a = parse_loader_arguments(
      {"/a", "0", "x", "3", "/s300", "prog", "/c2", "/dev/ttyS1", "5", "/N", "12", "N"});
  EXPECT_EQ(a.channel, 3);
  EXPECT_EQ(a.channel_text, "3");
  EXPECT_EQ(a.status_register, 300);
  EXPECT_EQ(a.channel_count, 2);
  EXPECT_TRUE(a.autostart);
  EXPECT_FALSE(a.halt);
  EXPECT_EQ(a.file, "prog");
  EXPECT_EQ(a.port, "/dev/ttyS1");
  EXPECT_EQ(a.route_text, "5 12 N");

  const LoaderArguments b = parse_loader_arguments({"1", "/home/p", "/c-1", "/srv/tty", "/S"});
  EXPECT_EQ(b.channel_count, -1);
  EXPECT_EQ(b.status_register, 0);
  EXPECT_TRUE(b.halt);
  EXPECT_EQ(b.file, "/home/p");  // paths, not switches
  EXPECT_EQ(b.port, "/srv/tty");
  EXPECT_EQ(b.route_text, "");
  EXPECT_TRUE(b.verify);
  EXPECT_FALSE(b.crc);

  const LoaderArguments c = parse_loader_arguments({"/q", "1", "p", "/dev/ttyS1", "-k"});
  EXPECT_FALSE(c.verify);
  EXPECT_TRUE(c.crc);
  EXPECT_EQ(c.port, "/dev/ttyS1");
}

TEST(LoaderRoute, ScanAndLinkChoice) {
  struct Case {
    std::string text;
    std::string port;
    std::vector<std::uint16_t> drops;
    bool gateway;
    bool net_to_net;
    LinkChoice choice;
  };
  const Case cases[] = {
      {"", "COM1:", {}, false, false, LinkChoice::kSymax},
      {"5 12 N", "COM2:", {5, 12}, false, true, LinkChoice::kSymax},
      {"G 3", "COM2:", {3}, true, false, LinkChoice::kGateway},
      {"g3n", "CA00", {3}, true, true, LinkChoice::kGateway},
      {"1,2;3x4", "/dev/ttyUSB0", {1, 2, 3, 4}, false, false, LinkChoice::kSymax},
      {"1 2 3 4 5 6 7 8 9 10", "COM1", {1, 2, 3, 4, 5, 6, 7, 8}, false, false, LinkChoice::kSymax},
      {"", "CA00", {}, false, false, LinkChoice::kCardAddress},
      {"", "D300xyz", {}, false, false, LinkChoice::kCardAddress},
      {"", "C9FF", {}, false, false, LinkChoice::kSymax},
      {"", "D301", {}, false, false, LinkChoice::kSymax},
      {"", "CA00CA00CA00", {}, false, false, LinkChoice::kSymax},
      {"", "", {}, false, false, LinkChoice::kCardSfi610},
      {"", "SFI6", {}, false, false, LinkChoice::kCardSfi610},
      {"", "SFI610", {}, false, false, LinkChoice::kCardSfi610},
      {"", "sfi610", {}, false, false, LinkChoice::kSymax},
  };
  for (const Case& c : cases) {
    const ScannedRoute r = scan_route(c.text);
    ASSERT_EQ(r.route.count, c.drops.size()) << c.text;
    for (std::size_t i = 0; i < c.drops.size(); ++i) EXPECT_EQ(r.route.drops[i], c.drops[i]) << c.text;
    EXPECT_EQ(r.gateway, c.gateway) << c.text;
    EXPECT_EQ(r.net_to_net, c.net_to_net) << c.text;
    EXPECT_TRUE(r.bad_drop.empty());
    EXPECT_EQ(choose_link(r, c.port), c.choice) << c.text << " " << c.port;
  }
  EXPECT_EQ(scan_route("5 256").bad_drop, "256");
  EXPECT_EQ(scan_route("255 0").bad_drop, "");
}

}  // namespace
}  // namespace txl::download
