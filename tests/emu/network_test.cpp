// The network statements on the emulated module, without a peer: the
// request frames READ and WRITE send, a silent peer's timeout, operands out
// of range, and READ PROGRAM / WRITE PROGRAM.  Transfers with a peer run
// end to end in network_pty_test.cpp.
#include <gtest/gtest.h>

#include "emu/module.h"
#include "tests/emu/fixture.h"

namespace txl::testing {
namespace {

constexpr int kResult = 2045;  // channel 1's network result register

TEST(Network, SilentPeerTimesOutAndTheProgramGoesOn) {
  VirtualModule m;
  for (int r = 100; r <= 103; ++r) m.set(r, 7);
  m.load(1, "READ 2 (5) 100, 1, 4\nR[110] = R[2045]\nWRITE 2 (5) 100, 9, 1\nR[111] = R[2045]\n");
  m.run(1000);
  EXPECT_EQ(m.reg(emu::fault_register(1)), 0);
  EXPECT_FALSE(m.module().channel_active(1));
  EXPECT_EQ(m.reg(110), 1);  // no reply within the timeout
  EXPECT_EQ(m.reg(111), 1);
  for (int r = 100; r <= 103; ++r) EXPECT_EQ(m.reg(r), 7) << r;  // nothing transferred
  // The read request along the route 5: DLE SOH DC1 "05" DLE STX, register 1
  // (byte address 0), count 4 (sent as 3), DLE ETX and the BCC; then ten fill
  // bytes and the first enquiry.
  const std::string sent = m.sent(2);
  const std::string frame(
      "\x10\x01\x11"
      "05"
      "\x10\x02\x00\x00\x00\x00\x00\x03\x10\x03\x62",
      16);
  ASSERT_GE(sent.size(), frame.size() + 12);
  EXPECT_EQ(sent.substr(0, frame.size()), frame);
  EXPECT_EQ(sent.substr(frame.size(), 12), std::string(10, '\xFE') + "\x10\x05");
  EXPECT_EQ(m.sent(1), "");
}

// The transmitter is asked for bytes no faster than the line carries them,
// and an enquiry waits for the next tick: a peer answers every enquiry with
// its last acknowledgement, so enquiries sent ahead of its answer come back
// as stale acknowledgements of the next frame, which counts them as NAKs.
TEST(Network, EnquiriesAtMostOneATick) {
  VirtualModule m;
  m.load(2, "SET BAUD 28800\nREAD 2 (5) 100, 1, 4\n");
  m.run(20);
  const std::string sent = m.sent(2);
  std::size_t enquiries = 0;
  for (std::size_t at = sent.find("\x10\x05"); at != std::string::npos; at = sent.find("\x10\x05", at + 2))
    ++enquiries;
  EXPECT_GE(enquiries, 1u);
  EXPECT_LE(enquiries, 21u);  // twenty ticks; the line would carry two a tick
}

TEST(Network, RouteCharactersAndTheNetToNetMark) {
  VirtualModule m;
  m.set(40, 3);
  m.set(41, 5);
  m.set(42, 0x800C);  // bit 15: the drop is reached Net-to-Net
  m.set(43, 255);
  m.load(1, "WRITE 3 R[40] 7, 300, 1\n");
  m.run(1000);
  EXPECT_EQ(m.reg(kResult), 1);
  EXPECT_EQ(m.sent(3).substr(0, 11), std::string("\x10\x01\x11"
                                                 "05\xB0"
                                                 "CFF\x10\x02",
                                                 11));
}

TEST(Network, PrintSendsItsMessageAsAFrameAndWaitsForTheAcknowledgement) {
  VirtualModule m;
  m.load(1, "R[10] = 4660\nPRINT 4 (1) \"T=\":HEX(R[10],4)\nR[100] = R[2045]\n");
  m.run(1000);
  EXPECT_EQ(m.reg(emu::fault_register(1)), 0);
  EXPECT_EQ(m.reg(100), 1);  // nobody acknowledged it
  // The print opcode 0x40, the transaction byte, then the message as it is.
  const std::string frame(
      "\x10\x01\x11"
      "01"
      "\x10\x02\x40\x00"
      "T=1234"
      "\x10\x03",
      17);
  EXPECT_EQ(m.sent(4).substr(0, frame.size()), frame);
}

// A reply frame from drop 5 with BCC: DLE SOH DC1 "05" DLE STX data DLE ETX.
std::string reply_frame(const std::string& data) {
  std::string body = std::string(
      "\x11"
      "05\x10\x02",
      5);
  for (char c : data) {
    body += c;
    if (c == '\x10') body += c;
  }
  body += "\x10\x03";
  unsigned sum = 0;
  for (unsigned char c : body) sum += c;
  return std::string("\x10\x01", 2) + body + static_cast<char>(-sum & 0xFF);
}

TEST(Network, RepliesAndWhatTheyLeave) {
  using namespace std::string_literals;
  const struct {
    std::string data;
    std::uint16_t result, r100, r101;
  } cases[] = {
      {"\x86\x00\x00\x00\x12\x10\x56\x78"s, 0, 0x1210, 0x5678},  // good, with a doubled DLE
      {"\x86\x00\x00\x00\x12\x34"s, 2, 7, 7},                    // too short
      {"\xA2\x00\x03"s, 256 + 3, 7, 7},                          // the device refused: code 3
      {"\x90\x00\x00\x00\x05\x00\x00"s, 256 + 5, 7, 7},          // extended reply, status 5
      {"\x42\x00\x00"s, 2, 7, 7},                                // an opcode no reply has
      {"\x86\x01\x00\x00\x12\x34\x56\x78"s, 1, 7, 7},            // another transaction: dropped
  };
  for (const auto& c : cases) {
    VirtualModule m;
    m.set(100, 7);
    m.set(101, 7);
    m.load(1, "READ 2 (5) 100, 1, 2\nR[110] = 1\n");
    m.run(5);
    m.send(2, reply_frame(c.data));
    m.run(500);
    EXPECT_EQ(m.reg(kResult), c.result) << m.sent(2).size();
    EXPECT_EQ(m.reg(100), c.r100);
    EXPECT_EQ(m.reg(101), c.r101);
    EXPECT_EQ(m.reg(110), 1);  // it went on
    // The reply is acknowledged with the sequence it carried.
    EXPECT_NE(m.sent(2).find("\x10\x11"), std::string::npos);
  }
}

TEST(Network, AChannelStoppedDuringItsTransferAbandonsItAndStartsAgain) {
  VirtualModule m;
  m.set(kResult, 99);
  m.load(1, "READ 2 (5) 100, 1, 1\nR[101] = 1\n");
  m.run(10);
  EXPECT_TRUE(m.module().channel_active(1));  // waiting for the reply
  m.set(1, 0);
  m.run(500);
  EXPECT_FALSE(m.module().channel_active(1));
  EXPECT_EQ(m.reg(kResult), 99);  // no result for an abandoned transfer
  EXPECT_EQ(m.reg(101), 0);
  m.set(1, 1);
  m.run(500);
  EXPECT_EQ(m.reg(kResult), 1);
  EXPECT_EQ(m.reg(101), 1);
  EXPECT_EQ(m.reg(emu::fault_register(1)), 0);
}

TEST(Network, OperandsOutOfRangeGiveAResultAndSendNothing) {
  const struct {
    const char* statement;
    std::uint16_t result;
  } cases[] = {
      {"READ 2 (5) 100, 1, R[20]", 19},  // count 0
      {"READ 2 (5) 100, 1, R[21]", 19},  // count 129
      {"WRITE 2 (5) R[22], 1, 2", 17},   // local 2048..2049
      {"READ 2 (5) R[20], 1, 1", 17},    // local 0
      {"WRITE 2 (5) 1, R[23], 2", 18},   // remote 8192..8193
      {"READ 2 (5) 1, R[20], 1", 18},    // remote 0
      {"READ R[24] (5) 1, 1, 1", 16},    // port 5
      {"READ 2 R[40] 1, 1, 1", 20},      // a drop of 256
      {"PRINT R[24] (1) \"X\"", 16},       {"READ PROGRAM 2 1, R[23], 2", 18},
      {"WRITE PROGRAM 2 R[22], 1, 2", 17}, {"READ PROGRAM 2 1, 1, R[21]", 19},
  };
  for (const auto& c : cases) {
    VirtualModule m;
    m.set(21, 129);
    m.set(22, 2048);
    m.set(23, 8192);
    m.set(24, 5);
    m.set(40, 2);
    m.set(41, 5);
    m.set(42, 256);
    m.load(1, std::string(c.statement) + "\nR[100] = 1\n");
    m.run(100);
    EXPECT_EQ(m.reg(emu::fault_register(1)), 0) << c.statement;
    EXPECT_EQ(m.reg(kResult), c.result) << c.statement;
    EXPECT_EQ(m.reg(100), 1) << c.statement;
    for (int p = 1; p <= 4; ++p) EXPECT_EQ(m.sent(p), "") << c.statement;
  }
}

TEST(Network, MoreThanEightDropsInADynamicRouteFault) {
  VirtualModule m;
  m.set(40, 9);
  m.load(1, "READ 2 R[40] 1, 1, 1\nR[100] = 1\n");
  m.run(100);
  EXPECT_EQ(m.reg(emu::fault_register(1)), static_cast<std::uint16_t>(emu::Fault::kCheck));
  EXPECT_EQ(m.reg(100), 0);
  EXPECT_EQ(m.sent(2), "");
}

TEST(Network, ProgramTransfersCopyWithinTheModule) {
  VirtualModule m;
  m.set(8000, 0x1234);
  m.load(2, "R[50] = 2\nDELAY 1000\n");  // started by channel 1's write to register 1
  m.load_words(2, compile_words("R[50] = 2\n"), false);
  m.load(1,
         "R[10] = 11 R[11] = 22\nWRITE PROGRAM 3 10, 300, 2\nREAD PROGRAM 1 20, 300, 2\nR[30] = R[2045]\n"
         "READ PROGRAM 4 31, 8000, 1\nR[12] = 3\nWRITE PROGRAM 1 12, 1, 1\nDELAY 10\n");
  m.run(100);
  EXPECT_EQ(m.reg(emu::fault_register(1)), 0);
  EXPECT_EQ(m.reg(300), 11);
  EXPECT_EQ(m.reg(301), 22);
  EXPECT_EQ(m.reg(20), 11);
  EXPECT_EQ(m.reg(21), 22);
  EXPECT_EQ(m.reg(30), 0);
  EXPECT_EQ(m.reg(31), 0x1234);
  EXPECT_EQ(m.reg(50), 2);  // register 1 written: channel 2 ran
}

}  // namespace
}  // namespace txl::testing
