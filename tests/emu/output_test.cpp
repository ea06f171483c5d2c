// What programs send leaves at the line's speed through a queue of a fixed
// size: a TRANSMIT that does not fit waits, nothing is lost, and RTS and
// the port settings change in order with the bytes sent before them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "emu/module.h"
#include "tests/emu/compile_in.h"
#include "tests/emu/fixture.h"
#include "tests/link/programs.h"

namespace txl::testing {
namespace {

const std::string kHundred =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!\r";

TEST(Output, ATransmitLoopWaitsForTheLine) {
  // 300 baud, 10 bits a character: 30 characters a second.
  VirtualModule m;
  m.load(1, "SET BAUD 300\nL: TRANSMIT \"" + kHundred.substr(0, 99) + "\\r\" R[100] = R[100] + 1 GOTO L\n");
  m.run(3000);  // 30 s
  EXPECT_TRUE(m.module().channel_active(1));
  EXPECT_EQ(m.reg(emu::fault_register(1)), 0);
  const std::string sent = m.sent(1);
  EXPECT_GE(sent.size(), 899u);
  EXPECT_LE(sent.size(), 901u);
  for (std::size_t i = 0; i < sent.size(); i += kHundred.size())
    ASSERT_EQ(sent.substr(i, kHundred.size()), kHundred.substr(0, sent.size() - i)) << "at " << i;
  // What was transmitted and not yet sent fits the queue.
  const std::size_t transmitted = 100u * m.reg(100);
  EXPECT_GE(transmitted, sent.size());
  EXPECT_LE(transmitted - sent.size(), emu::kOutputQueueBytes);
  EXPECT_GT(transmitted - sent.size(), emu::kOutputQueueBytes - 100);
}

TEST(Output, SeveralChannelsLoseNothing) {
  VirtualModule m;
  const struct {
    int channel;
    const char* baud;
  } channels[] = {{1, "300"}, {2, "1200"}, {3, "9600"}, {4, "28800"}};
  for (const auto& c : channels) {
    const std::string r = std::to_string(100 + c.channel);
    m.load(c.channel, std::string("SET BAUD ") + c.baud + "\nL: R[" + r + "] = R[" + r +
                          "] + 1\nTRANSMIT \"<\":UNS(R[" + r + "],5):\":\":RAW(R[10],40):\">\"\nGOTO L\n");
  }
  m.run(1000);
  for (const auto& c : channels) {
    SCOPED_TRACE(c.baud);
    EXPECT_EQ(m.reg(emu::fault_register(c.channel)), 0);
    const std::string sent = m.sent(c.channel);
    const std::size_t length = 48;  // "<" 5 digits ":" 40 bytes ">"
    ASSERT_GT(sent.size(), length);
    // Every message whole and numbered 1, 2, 3 ... in order.
    std::size_t whole = sent.size() / length;
    for (std::size_t i = 0; i < whole; ++i) {
      char number[32];
      std::snprintf(number, sizeof number, "<%05zu:", i + 1);
      ASSERT_EQ(sent.substr(i * length, 7), number) << "message " << i + 1;
      ASSERT_EQ(sent[i * length + length - 1], '>') << "message " << i + 1;
    }
    EXPECT_LE((m.reg(100 + c.channel) - whole) * length, emu::kOutputQueueBytes + 2 * length);
  }
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Output, RtsDropsAfterTheLastByteOfAKeyedMessage) {
  // The radio keying of the language guide: RTS up, the message, RTS down.
  // 38 characters at 1200 baud take 317 ms on the wire.
  TempDir dir;
  VirtualModule m;
  m.log_to(dir.path() + "/log");
  struct Seen {
    std::uint32_t tick;
    bool rts;
    std::size_t sent;
  };
  std::vector<Seen> seen;
  m.on_port_change([&](int port) {
    if (port == 1) seen.push_back({m.module().ticks(), m.module().port_state(1).rts, m.sent(1).size()});
  });
  m.load(1, "SET BAUD 1200\nRTS = TRUE\nTRANSMIT \"" + kHundred.substr(0, 36) + "\\r\\n\"\nRTS = FALSE\n");
  m.run(100);
  ASSERT_EQ(seen.size(), 3u);  // BAUD, RTS on, RTS off
  EXPECT_TRUE(seen[1].rts);
  EXPECT_EQ(seen[1].sent, 0u);
  EXPECT_FALSE(seen[2].rts);
  EXPECT_EQ(seen[2].sent, 38u);
  EXPECT_EQ(seen[2].tick, 32u);  // 38 x 8334 us: on the wire until tick 31.7
  const std::string log = file_text(dir.path() + "/log");
  const auto off = log.find("module port 1 RTS off");
  ASSERT_NE(off, std::string::npos) << log;
  EXPECT_EQ(log.find("module port 1 tx", off), std::string::npos) << log;
  EXPECT_LT(log.find("module port 1 RTS on"), log.find("module port 1 tx")) << log;
}

TEST(Output, SettingsChangeInOrderWithTheBytes) {
  VirtualModule m;
  m.load(2, "SET BAUD 300\nTRANSMIT \"AB\"\nSET BAUD 9600 PARITY EVEN\nTRANSMIT \"CD\"\nWAIT\n");
  m.run(5);  // A and B handed to the line; B is on the wire until 66.7 ms
  EXPECT_EQ(m.sent(2), "AB");
  EXPECT_EQ(m.module().port_state(2).settings.baud, 300u);
  EXPECT_EQ(m.module().port_state(2).settings.parity, 0u);
  m.run(5);
  EXPECT_EQ(m.sent(2), "ABCD");
  EXPECT_EQ(m.module().port_state(2).settings.baud, 9600u);
  EXPECT_EQ(m.module().port_state(2).settings.parity, 2u);
}

// The words of examples/`name`.txl, compiled in a copy of the folder.
std::vector<std::uint16_t> example_words(const std::string& name) {
  TempDir dir;
  std::filesystem::copy(TXL_EXAMPLES, dir.path(), std::filesystem::copy_options::recursive);
  std::vector<std::uint16_t> words;
  EXPECT_EQ(sim::read_object(compile_in(dir.path(), name), words), "");
  return words;
}

// The module has run for 30 s (3000 ticks) when the example starts.
void run_30_seconds(VirtualModule& m) {
  m.load(4, "DELAY 3000\n");
  m.run(3000);
  ASSERT_EQ(m.module().ticks(), 3000u);
}

TEST(Examples, FlowSendsOnceASecond) {
  // Ten seconds of its busy loop (a thousand loops a tick in virtual time).
  VirtualModule m;
  run_30_seconds(m);
  m.set(10, 2000);  // the transmitter's raw flow
  m.load_words(1, example_words("flow"));
  m.run(1000);
  EXPECT_EQ(m.reg(emu::fault_register(1)), 0);
  EXPECT_TRUE(m.module().channel_active(1));
  const std::string sent = m.sent(1);
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = sent.find("FLOW 124.6\r\n", at)) != std::string::npos; at += 12) ++lines;
  EXPECT_EQ(lines, 10u);  // at 1 s, 2 s ... 10 s
  EXPECT_EQ(sent.size(), 10u * 12);
}

TEST(Examples, PollerPollsAtItsPeriodForAMinute) {
  // Nobody answers on port 1: the READ waits 115 ticks for its timeout,
  // the WRITE 111, and the next poll is due 100 ticks after them: one poll
  // in 326 ticks or a little more, 18 in a minute.
  VirtualModule m;
  run_30_seconds(m);
  m.load_words(2, example_words("poller"));
  m.run(6000);
  EXPECT_EQ(m.reg(emu::fault_register(2)), 0);
  EXPECT_TRUE(m.module().channel_active(2));
  EXPECT_EQ(m.reg(2046), 1);  // the last WRITE: timeout
  EXPECT_GE(m.reg(41), 17);
  EXPECT_LE(m.reg(41), 19);
}

}  // namespace
}  // namespace txl::testing
