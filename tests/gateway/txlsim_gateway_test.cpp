// txlsim's Gateway front end spoken to in plain text over its
// pseudo-terminal: every command line gets one reply line, and what the
// module cannot carry out gets "?".
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/serial.h"
#include "tests/link/programs.h"

namespace txl::testing {
namespace {

using std::chrono::milliseconds;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class GatewayModule : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(sim_.where().empty());
    ASSERT_EQ(platform::serial_open(sim_.where(), port_), 0);
  }
  void TearDown() override { platform::serial_close(port_); }

  // Sends one line and returns the reply line (up to its CR), or what came
  // before the timeout.
  std::string ask(const std::string& line) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    EXPECT_EQ(platform::serial_write_for(port_, bytes, line.size(), milliseconds(1000)), long(line.size()));
    std::string reply;
    std::uint8_t c = 0;
    while (platform::serial_read_for(port_, &c, 1, milliseconds(1000)) == 1) {
      reply.push_back(static_cast<char>(c));
      if (c == '\r') break;
    }
    return reply;
  }

  SimProcess sim_{{"--protocol", "gateway"}};
  platform::SerialPort port_;
};

TEST_F(GatewayModule, AnswersEveryCommandWithOneLine) {
  struct Case {
    std::string command;
    std::string reply;
  };
  const Case cases[] = {
      {"A 105 5 12\r", "\r"},
      {"R 8188 2\r", "39312 2\r"},
      {"W 100 1 2 65535\r", "\r"},
      {"r 99 4\r", "0 1 2 65535\r"},
      {"R 16384 1\r", "0\r"},
      {"R 16384 2\r", "?\r"},  // past the last register
      {"R 1 0\r", "?\r"},
      {"R 1 129\r", "?\r"},
      {"W 8000" + repeat(" 65535", 42) + "\r", "\r"},
      {"W 8042 65535 65535\r", "\r"},
      {"R 8000 44\r", "?\r"},  // 44 five-digit values do not fit one line
      {"R 8000 43\r", "65535" + repeat(" 65535", 42) + "\r"},
      {"W 1 70000\r", "?\r"},
      {"W 0 1\r", "?\r"},
      {"W 5\r", "?\r"},
      {"X 1\r", "?\r"},
      {"R -1 2\r", "?\r"},
      {"hello\r", "?\r"},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.command), c.reply) << c.command;
}

}  // namespace
}  // namespace txl::testing
