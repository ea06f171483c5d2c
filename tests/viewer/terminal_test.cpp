#include "utility/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/viewer/script_console.h"
#include "ui/screen.h"
#include "utility/functions.h"
#include "utility/session.h"

namespace txl::utility {
namespace {

using terminal::ReceiveDisplay;

// The display of `bytes` received back to back: a CR takes the byte after
// it as its look-ahead.
std::string Displayed(const std::string& bytes, bool hex_only = false) {
  ReceiveDisplay d;
  d.hex_only = hex_only;
  std::string shown;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bool wants_next = false;
    shown += terminal::ShowByte(d, static_cast<std::uint8_t>(bytes[i]), wants_next);
    if (!wants_next) continue;
    std::optional<std::uint8_t> next;
    if (i + 1 < bytes.size()) next = static_cast<std::uint8_t>(bytes[++i]);
    shown += terminal::ShowAfterCr(d, next);
  }
  return shown;
}

TEST(ReceiveDisplay, Bytes) {
  struct Case {
    std::string received;
    bool hex_only;
    std::string shown;
  };
  const Case cases[] = {
      {"AB\r\n", false, "AB<0D><0A>\r\n"},
      {"\rX", false, "<0D>\r\nX"},
      {"\r", false, "<0D>\r\n"},  // nothing within 100 ms
      {"\r\x01", false, "<0D>\r\n<01>"},
      {"\x80\x1b", false, "<80><1B>"},
      {"\n", false, "<0A>"},
      {"AB\r", true, " 41 42 0D"},
      {std::string(77, 'a') + "\x01", false, std::string(77, 'a') + "\r\n<01>"},
      {std::string(76, 'a') + "\x01" + "b", false, std::string(76, 'a') + "<01>b"},  // wraps by 80
      {std::string(76, 'a') + "\r\n", false, std::string(76, 'a') + "<0D><0A>"},     // no look-ahead past 80
      {std::string(73, 'a') + "\r\n", false, std::string(73, 'a') + "<0D>\r\n<0A>\r\n"},
      {std::string(26, 'a'), true,
       [] {
         std::string s;
         for (int i = 0; i < 26; ++i) s += " 61";
         return s + "\r\n";
       }()},
  };
  for (const Case& c : cases) EXPECT_EQ(Displayed(c.received, c.hex_only), c.shown) << c.received;
}

TEST(HexSequence, Lines) {
  struct Case {
    const char* line;
    std::vector<std::uint8_t> bytes;
    int invalid;  // -1: none
  };
  const Case cases[] = {
      {"41 42", {0x41, 0x42}, -1},
      {"41  42", {0x41, 0x00, 0x42}, -1},
      {"4G1", {}, 'G'},
      {"41 4G", {0x41}, 'G'},
      {"1234", {0x34}, -1},
      {"   ff", {0xFF}, -1},
      {"41 ", {0x41}, -1},
      {"41  ", {0x41, 0x00}, -1},
      {"", {}, -1},
      {"0d0a", {0x0A}, -1},
      {"41,42", {}, ','},
  };
  for (const Case& c : cases) {
    const terminal::HexSequence s = terminal::ParseHexSequence(c.line);
    EXPECT_EQ(s.bytes, c.bytes) << c.line;
    EXPECT_EQ(s.invalid ? *s.invalid : -1, c.invalid) << c.line;
  }
  EXPECT_EQ(terminal::KeySequence({0, 0x3B}), "\x1BOP");
  EXPECT_EQ(terminal::KeySequence({0, 0x3E}), "\x1BOS");
  EXPECT_TRUE(terminal::KeySequence({0, 0x3F}).empty());
  EXPECT_TRUE(terminal::KeySequence({0xE0, 0x3B}).empty());
}

// The test is the peer at the master side of a pseudo-terminal pair whose
// slave is the terminal's port COM1.
class TerminalRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    setenv("TXL_COM1", name, 1);
    session.ports.Rebuild();
    session.setup.terminal_port = 0;
    session.setup.terminal_baud = 13;  // 9600
    session.setup.terminal_data_bits = 1;
    ASSERT_STREQ(session.ports.Names()[0], "COM1");
    reader_ = std::thread([this] {
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char buffer[256];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) continue;
        std::lock_guard<std::mutex> g(lock_);
        sent_.append(buffer, static_cast<std::size_t>(n));
      }
    });
    screen.InitScreen(console_);
  }
  void TearDown() override {
    screen.RestoreScreen();
    stop_ = true;
    reader_.join();
    close(master_);
    close(slave_);
    unsetenv("TXL_COM1");
  }
  void PeerWrites(const std::string& bytes) {
    console_.Then(
        [this, bytes] { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); });
  }
  void WaitForSent(std::size_t count) {
    console_.WaitFor([this, count] { return Sent().size() >= count; },
                     "bytes sent: " + std::to_string(count));
  }
  std::string Sent() {
    std::lock_guard<std::mutex> g(lock_);
    return sent_;
  }
  void Insert(const std::string& line) {
    console_.Key({0xE0, 0x52});
    console_.WaitForScreen("Enter hex codes to send: ");
    console_.Type(line + "\r");
  }

  ui::Screen screen;
  testing::ScriptConsole console_{screen};
  Session session{screen};
  int master_ = -1, slave_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::string sent_;
};

TEST_F(TerminalRun, ShowsSendsAndCaptures) {
  const std::string capture = ::testing::TempDir() + "terminal_capture.txt";
  console_.WaitForScreen("To send hex sequence, type INSERT key, enter hex codes, type ENTER.");
  PeerWrites("AB\r\n");
  console_.WaitForScreen("AB<0D><0A>");
  PeerWrites("\rX");
  console_.WaitForScreen("<0D>" + std::string(76, ' ') + "\nX ");  // a new line after the CR
  console_.Type("\r");
  Insert("41 42");
  WaitForSent(3);
  Insert("41  42");
  WaitForSent(6);
  Insert("4G1");
  console_.WaitForScreen("Invalid character in hex sequence: 47");
  console_.Key({3, 0});     // Ctrl-C
  console_.Key({0, 0x3B});  // F1
  WaitForSent(10);
  console_.Key({0, 0x42});  // F8 without a capture
  console_.WaitForScreen("Capture file not open. Type F7 to begin capture.");
  console_.Key({0, 0x41});  // F7
  console_.WaitForScreen("Capture to file? ");
  console_.Type(capture + "\r");
  console_.WaitForScreen("Copying output to: \"" + capture.substr(0, 40));
  PeerWrites("hi\r\n");
  console_.WaitForScreen("hi<0D><0A>");
  console_.Key({0, 0x3F});  // F5
  console_.WaitForScreen("HEX ON");
  PeerWrites("\x80Z");
  console_.WaitForScreen(" 80 5A");
  console_.Key({0, 0x41});  // F7 again
  console_.WaitForScreen("already open. Type F8 to close.");
  console_.Key({0xE0, 0x75});  // Ctrl-End closes the capture too
  session.module_link = TerminalEmulator(session);

  EXPECT_EQ(console_.timed_out(), "");
  EXPECT_TRUE(console_.finished());
  EXPECT_EQ(Sent(), std::string("\r"
                                "AB"
                                "A\0B"
                                "\x03"
                                "\x1BOP",
                                10));
  std::ifstream file(capture);
  std::stringstream captured;
  captured << file.rdbuf();
  EXPECT_EQ(captured.str(), "hi<0D><0A>\n\n 80 5A");
  EXPECT_EQ(session.module_link, nullptr);
  EXPECT_EQ(screen.ScreenChar(1, 1), ' ') << "the utility's screen is put back";
}

TEST_F(TerminalRun, NoteNamesThePortAndAnEmptyCaptureNameFails) {
  console_.WaitForScreen("NOTE: The terminal emulator is using COM1");
  console_.Key({0, 0x41});
  console_.WaitForScreen("Capture to file? ");
  console_.Type("\r");
  console_.WaitForScreen("Unable to open file: \"\" for write.");
  console_.Key({0xE0, 0x75});
  TerminalEmulator(session);
  EXPECT_EQ(console_.timed_out(), "");
}

TEST_F(TerminalRun, APortThatCannotBeOpened) {
  setenv("TXL_COM1", "/nonexistent/tty", 1);
  session.ports.Rebuild();
  console_.WaitForScreen("Can't open port: \"COM1\".  Status = 133.");
  console_.Key({0, 0x44});  // F10
  TerminalEmulator(session);
  EXPECT_EQ(console_.timed_out(), "");
  EXPECT_TRUE(console_.finished());
}

}  // namespace
}  // namespace txl::utility
