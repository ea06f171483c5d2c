// A serial link whose device goes away under a running request loop (txlsim
// ends, as a pulled USB adapter would) and comes back on the same path:
// while it is gone every request fails by its reply timeout with the
// no-reply text, never with a buffer shortage, and once it is back the link
// has reopened it by itself.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "link/link.h"
#include "platform/serial.h"
#include "tests/link/programs.h"

namespace txl::link {
namespace {

using Clock = std::chrono::steady_clock;
using testing::SimProcess;
using testing::TempDir;

constexpr int kTimeoutTicks = 20;

struct Protocol {
  const char* name;
  LinkHandle* (*open)(const char* path);
  const char* read_timeout;
  const char* write_timeout;
  const char* announce_timeout;  // Gateway: a request that announces its route first
};

void PrintTo(const Protocol& p, std::ostream* os) { *os << p.name; }

LinkHandle* open_symax(const char* path) { return OpenSymax(path, 0, Route{}); }
LinkHandle* open_rtu(const char* path) { return OpenModbusRtu(path, 1); }
LinkHandle* open_ascii(const char* path) { return OpenModbusAscii(path, 1); }
LinkHandle* open_gateway(const char* path) {
  Route route;
  route.drops[route.count++] = 1;
  return OpenGateway(path, route);
}

bool no_reply_text(const Protocol& p, const std::string& text, bool write) {
  return text == (write ? p.write_timeout : p.read_timeout) ||
         (p.announce_timeout != nullptr && text == p.announce_timeout);
}

const Protocol kProtocols[] = {
    {"symax", open_symax, "Read reply timeout", "Write reply timeout", nullptr},
    {"rtu", open_rtu, "No reply to read command", "No reply to write command", nullptr},
    {"ascii", open_ascii, "No reply to read command", "No reply to write command", nullptr},
    {"gateway", open_gateway, "No reply to R command", "No valid reply to W command",
     "No valid reply to A command"},
};

class LostLine : public ::testing::TestWithParam<Protocol> {
 protected:
  std::unique_ptr<SimProcess> start_module() {
    auto sim = std::make_unique<SimProcess>(
        std::vector<std::string>{"--protocol", GetParam().name, "--link", path, "--baud", "115200"});
    EXPECT_FALSE(sim->where().empty());
    return sim;
  }
  TempDir dir;
  std::string path = dir.path() + "/module";
};

TEST_P(LostLine, FailsByTheReplyTimeoutAndReopensWhenTheModuleIsBack) {
  const Protocol& p = GetParam();
  auto sim = start_module();
  LinkHandle* h = p.open(path.c_str());
  ASSERT_NE(h, nullptr);
  SetLineParameters(h, 115200, 1, 1, kTimeoutTicks, 8);
  std::uint16_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_NE(WriteRegisters(h, 100, 8, words), 0) << LinkErrorText(h);

  sim->stop();
  sim.reset();
  // More requests than the link has buffers, reads and writes: each one
  // ends by its reply timeout with the no-reply text.
  for (int i = 0; i < 6; ++i) {
    const auto t0 = Clock::now();
    const bool write = i % 2 == 1;
    const int r = write ? WriteRegisters(h, 100, 8, words) : ReadRegisters(h, 100, 8, words);
    const auto took = Clock::now() - t0;
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(no_reply_text(p, LinkErrorText(h), write)) << "request " << i << ": " << LinkErrorText(h);
    EXPECT_LT(took, std::chrono::milliseconds(10 * kTimeoutTicks + 500)) << "request " << i;
  }

  sim = start_module();
  const auto give_up = Clock::now() + std::chrono::seconds(5);
  int r = 0;
  while (r == 0 && Clock::now() < give_up) {
    r = ReadRegisters(h, 100, 8, words);
    if (r == 0) {
      ASSERT_TRUE(no_reply_text(p, LinkErrorText(h), false)) << LinkErrorText(h);
    }
  }
  EXPECT_NE(r, 0) << "the link never came back: " << LinkErrorText(h);
  // The new module's registers are its own: written again, read back.
  const std::uint16_t fresh[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  EXPECT_NE(WriteRegisters(h, 100, 8, fresh), 0) << LinkErrorText(h);
  EXPECT_NE(ReadRegisters(h, 100, 8, words), 0) << LinkErrorText(h);
  EXPECT_EQ(std::vector<std::uint16_t>(words, words + 8), std::vector<std::uint16_t>(fresh, fresh + 8));
  CloseLink(h);
}

// A module that never answers, asked faster than the link gives up on a
// frame: each request fails by its own timeout, none for want of a buffer.
TEST_P(LostLine, RequestsToASilentModuleNeverRunOutOfBuffers) {
  const Protocol& p = GetParam();
  SimProcess sim({"--protocol", p.name, "--link", path, "--baud", "115200", "--silent"});
  ASSERT_FALSE(sim.where().empty());
  LinkHandle* h = p.open(path.c_str());
  ASSERT_NE(h, nullptr);
  SetLineParameters(h, 115200, 1, 1, 2, 8);
  std::uint16_t words[8] = {};
  for (int i = 0; i < 10; ++i) {
    const bool write = i % 2 == 1;
    EXPECT_EQ(write ? WriteRegisters(h, 100, 8, words) : ReadRegisters(h, 100, 8, words), 0);
    EXPECT_TRUE(no_reply_text(p, LinkErrorText(h), write)) << "request " << i << ": " << LinkErrorText(h);
  }
  CloseLink(h);
}

// A pseudo-terminal opened by its own node (/dev/pts/N) never comes back:
// once its far end has closed, the system gives the number to the next
// pseudo-terminal any program opens, and the link must leave that one alone
// (it would hold it locked: "... is in use by another program").
TEST(LostPseudoTerminal, ItsNumberGivenToAnotherProgramIsNotTaken) {
  platform::PseudoTerminal first;
  platform::SerialHandle first_keepalive;
  ASSERT_EQ(platform::open_pseudo_terminal(first, first_keepalive), 0);
  LinkHandle* h = open_symax(first.slave_path.c_str());
  ASSERT_NE(h, nullptr);
  SetLineParameters(h, 115200, 1, 1, 2, 8);
  platform::close_serial_handle(first.master);
  platform::close_serial_handle(first_keepalive);

  // Pseudo-terminals opened until one has the old number; it is free once
  // the link has seen the hang-up and closed its descriptor.
  std::vector<std::pair<platform::PseudoTerminal, platform::SerialHandle>> opened;
  std::uint16_t words[1] = {};
  const auto give_up = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < give_up && (opened.empty() || opened.back().first.slave_path != first.slave_path)) {
    EXPECT_EQ(ReadRegisters(h, 1, 1, words), 0);  // a wait of its reply timeout
    opened.emplace_back();
    ASSERT_EQ(platform::open_pseudo_terminal(opened.back().first, opened.back().second), 0);
  }
  const bool reused = opened.back().first.slave_path == first.slave_path;
  // Several of the link's reopen periods go by.
  for (int i = 0; reused && i < 5; ++i) EXPECT_EQ(ReadRegisters(h, 1, 1, words), 0);
  platform::SerialPort other;
  const int open_error = reused ? platform::serial_open(first.slave_path, other) : 0;
  if (open_error == 0 && reused) platform::serial_close(other);
  CloseLink(h);
  for (auto& [pty, keepalive] : opened) {
    platform::close_serial_handle(pty.master);
    platform::close_serial_handle(keepalive);
  }
  if (!reused) GTEST_SKIP() << "another program took " << first.slave_path << " first";
  EXPECT_EQ(open_error, 0) << first.slave_path << " is held by the link";
}

INSTANTIATE_TEST_SUITE_P(Protocols, LostLine, ::testing::ValuesIn(kProtocols),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace txl::link
