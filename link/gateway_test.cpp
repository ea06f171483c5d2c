// Gateway command texts, reply parsing and the line receiver and
// transmitter, byte by byte without a port.
#include "link/gateway.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace txl::link {
namespace {

std::string text(const std::uint8_t* data, std::size_t n) { return std::string(data, data + n); }

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(GatewayCommands, Texts) {
  std::uint8_t d[kDataAreaSize];
  EXPECT_EQ(text(d, gateway_announce_line(Route{3, {105, 5, 12}}, d)), "A 105 5 12\r");
  EXPECT_EQ(text(d, gateway_announce_line(Route{1, {100}}, d)), "A 100\r");
  EXPECT_EQ(text(d, gateway_read_command(8190, 3, d)), "R 8190 3\r");
  const std::uint16_t values[] = {0, 7, 65535};
  std::size_t taken = 0;
  EXPECT_EQ(text(d, gateway_write_command(2051, values, d, taken)), "W 2051 0 7 65535\r");
  EXPECT_EQ(taken, 3u);
}

TEST(GatewayCommands, LongWriteIsCutToOneLine) {
  std::uint8_t d[kDataAreaSize];
  const std::vector<std::uint16_t> big(128, 65535);
  std::size_t taken = 0;
  const std::size_t n = gateway_write_command(8192, big, d, taken);
  EXPECT_EQ(taken, 42u);  // "W 8192" + 42 x " 65535" + CR = 259 bytes
  EXPECT_EQ(n, 259u);
  EXPECT_LE(n, gateway::kLineRoom);
  EXPECT_EQ(d[n - 1], '\r');
  const std::vector<std::uint16_t> small(128, 1);
  gateway_write_command(1, small, d, taken);
  EXPECT_EQ(taken, 128u);
}

TEST(GatewayReplies, ParseValues) {
  struct Case {
    std::string line;
    int count;
    std::vector<std::uint16_t> values;
  };
  const Case cases[] = {
      {"10 20 30\r", 3, {10, 20, 30}},
      {"10 20\r", 3, {10, 20}},
      {"-5 6\r", 2, {}},  // a minus sign reads no value
      {" 5\r", 1, {}},    // nor does a leading blank
      {"1,2;;3x\r", 3, {1, 2, 3}},
      {"1 2 3 4\r", 2, {1, 2}},
      {"65536 70000\r", 2, {0, 4464}},  // the low 16 bits
      {"\r", 1, {}},
  };
  for (const Case& c : cases) {
    std::uint16_t w[8] = {};
    const int n = gateway_parse_values(bytes(c.line), c.count, w);
    EXPECT_EQ(std::vector<std::uint16_t>(w, w + n), c.values) << c.line;
  }
}

// Only a line ended by CR with exactly the count of numbers answers a read.
TEST(GatewayReplies, ReadReplyMustFitItsRequest) {
  struct Case {
    std::string line;
    int count;
    ReadReply verdict;
  };
  const Case cases[] = {
      {"10 20 30\r", 3, ReadReply::kValues},
      {"1,2;;3x\r", 3, ReadReply::kValues},
      {"10 20 30 \r", 3, ReadReply::kValues},  // a separator after the last value
      {"10 20\r", 3, ReadReply::kTooShort},
      {"\r", 1, ReadReply::kTooShort},
      {"-5\r", 1, ReadReply::kTooShort},
      {"10 2 0\r", 2, ReadReply::kTooLong},
      {"10 20x5\r", 2, ReadReply::kTooLong},
      {"10 20 3\x05", 3, ReadReply::kCut},
      {"10 20 30\n", 3, ReadReply::kCut},
      {"10 20 30", 3, ReadReply::kCut},  // the room of a buffer ran out
  };
  for (const Case& c : cases) {
    std::uint16_t w[8] = {};
    EXPECT_EQ(gateway_read_reply(bytes(c.line), c.count, w), c.verdict) << c.line;
  }
  std::uint16_t w[3] = {};
  ASSERT_EQ(gateway_read_reply(bytes("7 65535 0\r"), 3, w), ReadReply::kValues);
  EXPECT_EQ(std::vector<std::uint16_t>(w, w + 3), (std::vector<std::uint16_t>{7, 65535, 0}));
}

TEST(GatewayReplies, SlaveSideCommandsAndValueLines) {
  struct Case {
    std::string line;
    bool valid;
    char letter;
    std::vector<long> numbers;
  };
  const Case cases[] = {
      {"A 105 5 12\r", true, 'A', {105, 5, 12}},
      {"r 8190 3\r", true, 'R', {8190, 3}},
      {"W 2051 0 65535\r", true, 'W', {2051, 0, 65535}},
      {"A\r", true, 'A', {}},
      {"W 1 -2\r", false, 0, {}},
      {"W1 2\r", false, 0, {}},
      {"R 1 x\r", false, 0, {}},
      {"\r", false, 0, {}},
      {"5 1\r", false, 0, {}},
      {"W 1 6553", false, 0, {}},  // cut short: no ending byte
  };
  for (const Case& c : cases) {
    const GatewayCommand g = gateway_parse_command(bytes(c.line));
    EXPECT_EQ(g.valid, c.valid) << c.line;
    if (c.valid) {
      EXPECT_EQ(g.letter, c.letter);
      EXPECT_EQ(g.numbers, c.numbers);
    }
  }
  const std::uint16_t v[] = {10, 20, 30};
  EXPECT_EQ(gateway_values_line(v), "10 20 30\r");
}

class GatewayLine : public ::testing::Test {
 protected:
  GatewayLine() : pool(3) {
    line.pool = &pool;
    line.framing = &kGatewayFraming;
    line.protocol_mode = 2;
  }
  void feed(const std::string& s) {
    for (unsigned char c : s) gateway_receive_byte(line, c);
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    while (LinkBuffer* b = line.receive_queue.pop()) {
      out.push_back(text(b->data.data(), b->length));
      pool.release(b);
    }
    return out;
  }
  BufferPool pool;
  SerialLine line;
};

TEST_F(GatewayLine, ReceivesLinesOnlyWhileAReplyIsAwaited) {
  feed("stale reply\rmore");  // dropped up to and including the CR, then the rest of that line
  line.awaiting_reply = true;
  feed(" junk\r\r");
  EXPECT_EQ(lines(), (std::vector<std::string>{"\r"}));
  feed("1\xB2 3\n\r");  // bit 7 cleared; any byte below 0x20 ends a line
  EXPECT_EQ(lines(), (std::vector<std::string>{"12 3\n", "\r"}));
  EXPECT_EQ(pool.free_count(), 3u);
}

TEST_F(GatewayLine, LongLineKeepsItsFirst263Bytes) {
  line.awaiting_reply = true;
  feed(std::string(300, '7') + "\r\r");
  const std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::string(263, '7'));
  EXPECT_EQ(got[1], "\r");
}

TEST_F(GatewayLine, NoFreeBufferDropsTheLine) {
  line.awaiting_reply = true;
  LinkBuffer* held[3] = {pool.take(), pool.take(), pool.take()};
  feed("1 2\r");
  pool.release(held[0]);
  feed("3\r");
  EXPECT_EQ(lines(), (std::vector<std::string>{"3\r"}));
  pool.release(held[1]);
  pool.release(held[2]);
}

TEST_F(GatewayLine, TransmitterSendsFramesAsTheyAre) {
  for (const char* s : {"A 105\r", "R 1 2\r"}) {
    LinkBuffer* b = pool.take();
    b->length = static_cast<std::uint16_t>(std::string(s).size());
    std::copy(s, s + b->length, b->data.begin());
    line.transmit_queue.push(b);
  }
  std::string sent;
  for (unsigned b; (b = gateway_transmit_byte(line)) < 256;) sent.push_back(static_cast<char>(b));
  EXPECT_EQ(sent, "A 105\rR 1 2\r");
  EXPECT_EQ(pool.free_count(), 3u);
}

}  // namespace
}  // namespace txl::link
