// Modbus request PDUs, the RTU and ASCII framings driven byte by byte, and
// the serial and TCP reply checks.
#include "link/modbus.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/crc16.h"

namespace txl::link {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A line with a pool of its own, as a link handle or txlsim has.
struct Line {
  BufferPool pool{3};
  SerialLine line;
  explicit Line(const FramingOps& framing) {
    line.pool = &pool;
    line.framing = &framing;
    line.awaiting_reply = true;
  }

  // Queues a frame and returns every byte the transmitter sends for it.
  Bytes transmit(std::uint8_t address, const Bytes& pdu) {
    LinkBuffer* b = pool.take();
    b->address[0] = address;
    std::copy(pdu.begin(), pdu.end(), b->data.begin());
    b->length = static_cast<std::uint16_t>(pdu.size());
    line.transmit_queue.push(b);
    Bytes out;
    for (unsigned c; (c = line.framing->transmit_byte(line)) < 256;)
      out.push_back(static_cast<std::uint8_t>(c));
    return out;
  }

  void receive(const Bytes& wire) {
    for (std::uint8_t c : wire) line.framing->receive_byte(line, c);
    if (line.framing->end_of_read != nullptr) line.framing->end_of_read(line);
  }

  // The address and PDU of the next received frame, or "none".
  std::string frame() {
    LinkBuffer* b = line.receive_queue.pop();
    if (b == nullptr) return "none";
    std::string s = std::to_string(b->address[0]) + ":";
    for (std::size_t i = 0; i < b->length; ++i) s.append(" ").append(std::to_string(b->data[i]));
    pool.release(b);
    return s;
  }
};

Bytes rtu(const Bytes& address_and_pdu) {
  Bytes out = address_and_pdu;
  const std::uint16_t crc = crc16(address_and_pdu);
  out.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  out.push_back(static_cast<std::uint8_t>(crc >> 8));
  return out;
}

Bytes read_pdu(int first, int count) {
  Bytes pdu(5);
  pdu.resize(modbus::build_read_request(pdu.data(), first, count));
  return pdu;
}

TEST(ModbusPdu, ReadAndWriteRequests) {
  EXPECT_EQ(read_pdu(1, 2), (Bytes{0x03, 0x00, 0x00, 0x00, 0x02}));
  EXPECT_EQ(read_pdu(40001, 128), (Bytes{0x03, 0x9C, 0x40, 0x00, 0x80}));  // no register limit
  EXPECT_EQ(read_pdu(0, 1), (Bytes{0x03, 0xFF, 0xFF, 0x00, 0x01}));        // register 0: address 0xFFFF
  const std::uint16_t words[] = {0x1234, 0xABCD};
  Bytes pdu(10);
  pdu.resize(modbus::build_write_request(pdu.data(), 100, 2, words));
  EXPECT_EQ(pdu, (Bytes{0x10, 0x00, 0x63, 0x00, 0x02, 0x04, 0x12, 0x34, 0xAB, 0xCD}));
}

TEST(ModbusRtu, TransmitsTheReadRequestWithCrcLowByteFirst) {
  Line l(kModbusRtuFraming);
  EXPECT_EQ(l.transmit(1, read_pdu(1, 2)), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B}));
  EXPECT_EQ(l.pool.free_count(), 3u);  // the frame buffer went back
  EXPECT_EQ(l.line.framing->transmit_byte(l.line), kNothingToSend);
}

TEST(ModbusRtu, ReceivesGoodFramesAndDropsBadOnes) {
  Line l(kModbusRtuFraming);
  l.receive(rtu({0x01, 0x03, 0x04, 0x00, 0x0A, 0xFF, 0xFE}));
  EXPECT_EQ(l.frame(), "1: 3 4 0 10 255 254");

  Bytes bad = rtu({0x01, 0x03, 0x02, 0x00, 0x0A});
  bad[3] ^= 0x01;
  l.receive(bad);
  EXPECT_EQ(l.frame(), "none");
  l.receive({0x01, 0x07});  // too short to hold a CRC
  EXPECT_EQ(l.frame(), "none");

  l.line.awaiting_reply = false;  // nobody asked: ignored
  l.receive(rtu({0x01, 0x03, 0x02, 0x00, 0x0A}));
  EXPECT_EQ(l.frame(), "none");
  EXPECT_EQ(l.pool.free_count(), 3u);
}

TEST(ModbusRtu, AFrameOfTheExpectedLengthIsTakenBeforeTheSilence) {
  struct Case {
    bool module_end;
    Bytes frame;
  };
  const Case cases[] = {
      {false, rtu({0x01, 0x03, 0x04, 0x00, 0x0A, 0xFF, 0xFE})},
      {false, rtu({0x01, 0x83, 0x02})},
      {false, rtu({0x01, 0x10, 0x00, 0x00, 0x00, 0x02})},
      {true, rtu({0x01, 0x03, 0x00, 0x00, 0x00, 0x02})},
      {true, rtu({0x01, 0x10, 0x00, 0x00, 0x00, 0x01, 0x02, 0x12, 0x34})},
  };
  for (const Case& c : cases) {
    Line l(kModbusRtuFraming);
    l.line.module_end = c.module_end;
    for (std::uint8_t b : c.frame) l.line.framing->receive_byte(l.line, b);
    EXPECT_EQ(l.line.receive_queue.size(), 1u) << int(c.frame[1]);
  }
  // Functions it does not know go on to the silence.
  Line l(kModbusRtuFraming);
  for (std::uint8_t b : rtu({0x01, 0x04, 0x02, 0x00, 0x0A})) l.line.framing->receive_byte(l.line, b);
  EXPECT_TRUE(l.line.receive_queue.empty());
  l.line.framing->end_of_read(l.line);
  EXPECT_EQ(l.frame(), "1: 4 2 0 10");
}

// A frame that fails its CRC at the length it announces is dropped there;
// at the master end the wait for it ends at once, marked as a failed check.
TEST(ModbusRtu, AFrameThatFailsItsCrcAtItsLengthIsDroppedThere) {
  struct Case {
    bool module_end;
    Bytes frame;
    std::size_t corrupt;  // the byte turned bad
  };
  const Case cases[] = {
      {false, rtu({0x01, 0x03, 0x02, 0x00, 0x0A}), 3},
      {false, rtu({0x01, 0x83, 0x02}), 4},
      {false, rtu({0x01, 0x10, 0x00, 0x00, 0x00, 0x02}), 7},
      {true, rtu({0x01, 0x03, 0x00, 0x00, 0x00, 0x02}), 2},
      {true, rtu({0x01, 0x10, 0x00, 0x00, 0x00, 0x01, 0x02, 0x12, 0x34}), 8},
  };
  for (const Case& c : cases) {
    Line l(kModbusRtuFraming);
    l.line.module_end = c.module_end;
    Bytes wire = c.frame;
    wire[c.corrupt] ^= 0x10;
    for (std::uint8_t b : wire) l.line.framing->receive_byte(l.line, b);
    EXPECT_EQ(l.line.end_wait, !c.module_end) << int(c.frame[1]);
    EXPECT_EQ(l.line.bad_check, !c.module_end) << int(c.frame[1]);
    EXPECT_EQ(l.pool.free_count(), 3u) << int(c.frame[1]);
    l.line.end_wait = l.line.bad_check = false;
    l.receive(c.frame);  // the next frame is taken again
    EXPECT_NE(l.frame(), "none") << int(c.frame[1]);
  }
}

// The silence that ends a frame splits no frame whose length is known: a
// stall inside one only delays it.  Bytes that cannot start a known frame
// (an address alone, a function it does not know) end at the silence, so
// the receiver finds the next frame after garbage.
TEST(ModbusRtu, ASilenceEndsGarbageButSplitsNoFrameOfKnownLength) {
  struct Case {
    bool module_end;
    Bytes wire;
    std::size_t silence_after;
    std::vector<std::string> seen;
  };
  const Bytes reply = rtu({0x01, 0x03, 0x04, 0x00, 0x0A, 0xFF, 0xFE});
  const Bytes single = rtu({0x01, 0x06, 0x00, 0x01, 0x00, 0x07});
  auto then = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {false, reply, 2, {"1: 3 4 0 10 255 254"}},
      {false, reply, 5, {"1: 3 4 0 10 255 254"}},
      {false, rtu({0x01, 0x83, 0x02}), 2, {"1: 131 2"}},
      {true, rtu({0x01, 0x10, 0x00, 0x00, 0x00, 0x01, 0x02, 0x12, 0x34}), 6, {"1: 16 0 0 0 1 2 18 52"}},
      {true,
       rtu({0x01, 23, 0x00, 0x00, 0x00, 0x01, 0x00, 0x05, 0x00, 0x01, 0x02, 0x12, 0x34}),
       3,
       {"1: 23 0 0 0 1 0 5 0 1 2 18 52"}},
      {true, single, 3, {"1: 6 0 1 0 7"}},
      {true, rtu({0x01, 0x04, 0x00, 0x00, 0x00, 0x02}), 2, {"1: 4 0 0 0 2"}},
      // Garbage: an address alone, a function it does not know.
      {false, then({0x01}, reply), 1, {"1: 3 4 0 10 255 254"}},
      {false, then({0x01, 0x07, 0x55}, reply), 3, {"1: 3 4 0 10 255 254"}},
      {true, then(rtu({0x01, 0x2B, 0x0E}), single), 5, {"1: 43 14", "1: 6 0 1 0 7"}},
  };
  for (const Case& c : cases) {
    Line l(kModbusRtuFraming);
    l.line.module_end = c.module_end;
    l.receive(Bytes(c.wire.begin(), c.wire.begin() + static_cast<long>(c.silence_after)));
    l.receive(Bytes(c.wire.begin() + static_cast<long>(c.silence_after), c.wire.end()));
    for (const std::string& seen : c.seen) EXPECT_EQ(l.frame(), seen);
    EXPECT_EQ(l.frame(), "none") << c.seen[0];
    EXPECT_EQ(l.pool.free_count(), 3u) << c.seen[0];
  }
}

TEST(ModbusRtu, AFramePastTheRoomEndsTheWaitAndIsDropped) {
  Line l(kModbusRtuFraming);
  Bytes wire(1 + 263, 0x55);
  for (std::uint8_t c : wire) l.line.framing->receive_byte(l.line, c);
  EXPECT_FALSE(l.line.end_wait);  // 263 bytes after the address still fit
  l.line.framing->receive_byte(l.line, 0x55);
  EXPECT_TRUE(l.line.end_wait);
  EXPECT_EQ(l.pool.free_count(), 3u);
  l.line.framing->receive_byte(l.line, 0x55);  // the rest of it is ignored
  l.line.framing->end_of_read(l.line);
  EXPECT_EQ(l.frame(), "none");
  l.receive(rtu({0x01, 0x10, 0x00, 0x00, 0x00, 0x01}));  // and the next frame is taken again
  EXPECT_EQ(l.frame(), "1: 16 0 0 0 1");
}

// A master sends writes of up to 128 registers: 262 bytes after the address
// and the check, more than a master's receiver takes, but the module end's.
TEST(ModbusFraming, TheModuleEndTakesAWriteOf128Registers) {
  const std::vector<std::uint16_t> block(128, 0xA55A);
  Bytes pdu(262);
  pdu.resize(modbus::build_write_request(pdu.data(), 1, 128, block.data()));
  ASSERT_EQ(pdu.size(), 262u);
  for (const FramingOps* framing : {&kModbusRtuFraming, &kModbusAsciiFraming}) {
    Line master(*framing);
    const Bytes wire = master.transmit(1, pdu);
    Line module(*framing);
    module.line.module_end = true;
    module.receive(wire);
    LinkBuffer* b = module.line.receive_queue.pop();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Bytes(b->data.begin(), b->data.begin() + b->length), pdu);
    module.pool.release(b);
    Line other_master(*framing);  // a master's receiver has no room for it
    other_master.receive(wire);
    EXPECT_EQ(other_master.frame(), "none");
    EXPECT_TRUE(other_master.line.end_wait);
  }
}

TEST(ModbusAscii, TransmitsTheReadRequestWithLrc) {
  Line l(kModbusAsciiFraming);
  EXPECT_EQ(l.transmit(1, read_pdu(1, 2)), bytes_of(":010300000002FA\r\n"));
  EXPECT_EQ(l.pool.free_count(), 3u);
  const std::uint16_t words[] = {0xBEEF};
  Bytes pdu(8);
  pdu.resize(modbus::build_write_request(pdu.data(), 1, 1, words));
  // 0x11 + 0x10 + 0x01 + 0x02 + 0xBE + 0xEF = 0x1D1: LRC 0x2F.
  EXPECT_EQ(l.transmit(0x11, pdu), bytes_of(":11100000000102BEEF2F\r\n"));
}

TEST(ModbusAscii, ReceiverDigitAndLrcRules) {
  struct Case {
    const char* wire;
    const char* frame;
    bool ends_wait;
  };
  const Case cases[] = {
      {":0103020102F7\r\n", "1: 3 2 1 2", false},
      {":0103020102f7\r\n", "none", false},             // lowercase is no digit
      {":G103020102F7\r\n", "none", false},             // nor any other printable byte
      {":0103020102F70\r\n", "none", false},            // an odd digit count
      {":0103:0103020102F7\r\n", "1: 3 2 1 2", false},  // a ":" starts the frame again
      {"junk:0103020102F7\r\n", "1: 3 2 1 2", false},   // only ":" starts a frame
      {":0103020102F8\r\n", "none", false},             // wrong LRC
      {":01\r\n", "none", true},                        // one byte: no frame
      {":\r\n", "none", true},                          // nothing at all
      {"\x3a\xb0\xb1\xb0\xb3\xb0\xb2\xb0\xb1\xb0\xb2\xc6\xb7\r\n", "1: 3 2 1 2", false},  // bit 7 cleared
  };
  for (const Case& c : cases) {
    Line l(kModbusAsciiFraming);
    l.receive(bytes_of(c.wire));
    EXPECT_EQ(l.frame(), c.frame) << c.wire;
    EXPECT_EQ(l.line.end_wait, c.ends_wait) << c.wire;
    EXPECT_EQ(l.pool.free_count(), 3u) << c.wire;
  }
}

TEST(ModbusAscii, ADigitBeyondTheRoomEndsTheFrameAndTheWait) {
  Line l(kModbusAsciiFraming);
  l.receive(bytes_of(":" + std::string(526, '0')));
  EXPECT_FALSE(l.line.end_wait);
  l.receive(bytes_of("0\r\n"));
  EXPECT_TRUE(l.line.end_wait);
  EXPECT_EQ(l.frame(), "none");
  EXPECT_EQ(l.pool.free_count(), 3u);
}

TEST(ModbusAscii, NothingIsTakenWhileNoReplyIsAwaited) {
  Line l(kModbusAsciiFraming);
  l.line.awaiting_reply = false;
  l.receive(bytes_of(":0103020102F7\r\n"));
  EXPECT_EQ(l.frame(), "none");
}

// Noise of every kind at both ends: no buffer is lost, nothing is read or
// written outside a buffer (the sanitizer build watches), and every frame
// that comes out fits its data area.
TEST(ModbusFraming, RandomBytesLoseNoBuffer) {
  std::mt19937 rng(12345);
  for (const FramingOps* framing : {&kModbusRtuFraming, &kModbusAsciiFraming}) {
    for (bool module_end : {false, true}) {
      Line l(*framing);
      l.line.module_end = module_end;
      for (int i = 0; i < 200000; ++i) {
        const unsigned r = rng();
        // Mostly hex digits and colons for ASCII, so frames get long.
        std::uint8_t b = static_cast<std::uint8_t>(r >> 8);
        if (framing == &kModbusAsciiFraming && (r & 3) != 0)
          b = static_cast<std::uint8_t>(":0123456789ABCDEF\r"[r % 18]);
        l.line.framing->receive_byte(l.line, b);
        if ((r & 0x3FF) == 0 && l.line.framing->end_of_read != nullptr) l.line.framing->end_of_read(l.line);
        while (LinkBuffer* f = l.line.receive_queue.pop()) {
          EXPECT_LE(f->length, kDataAreaSize);
          l.pool.release(f);
        }
      }
      if (l.line.framing->end_of_read != nullptr) l.line.framing->end_of_read(l.line);
      if (l.line.rx_buffer != nullptr) l.receive({'\r'});  // ends an ASCII frame in progress
      while (LinkBuffer* f = l.line.receive_queue.pop()) l.pool.release(f);
      EXPECT_EQ(l.pool.free_count(), 3u);
    }
  }
}

struct ReplyCase {
  Bytes reply;  // address, then PDU
  int count;
  int result;
  const char* error;
};

TEST(ModbusSerialReply, ReadChecksInOrder) {
  const ReplyCase cases[] = {
      {{1, 0x03, 4, 0x12, 0x34, 0x56, 0x78}, 2, 2, ""},
      {{2, 0x03, 4, 0x12, 0x34, 0x56, 0x78}, 2, 0, "Read reply had wrong drop"},
      {{2, 0x83, 2}, 2, 0, "Read reply had wrong drop"},
      {{1, 0x83, 2}, 2, 0, "Modbus error reply 2 ILLEGAL DATA ADDRESS"},
      {{1, 0x83, 11}, 2, 0, "Modbus error reply 11 DOWNSTREAM DEVICE DIDN'T RESPOND"},
      {{1, 0x83, 13}, 2, 0, "Modbus error reply 13 "},
      {{1, 0x83, 0}, 2, 0, "Modbus error reply 0 "},
      {{1, 0x90, 1}, 2, 0, "Modbus error reply 1 ILLEGAL FUNCTION"},  // any function with bit 7
      {{1, 0x03, 2, 0x12, 0x34}, 2, 0, "Reply length 2 doesn't match query 2"},
      {{1, 0x03, 4, 0x12, 0x34, 0x56}, 2, 0, "Read reply was wrong size"},
      {{1, 0x03, 4, 0x12, 0x34, 0x56, 0x78, 0x00}, 2, 0, "Read reply was wrong size"},
      {{1, 0x04, 4, 0x12, 0x34, 0x56, 0x78}, 2, 0, "Read reply had wrong opcode"},
      {{1}, 2, 0, "Read reply had wrong opcode"},
  };
  for (const ReplyCase& c : cases) {
    std::uint16_t words[2] = {};
    std::string error;
    const std::span<const std::uint8_t> pdu(c.reply.data() + 1, c.reply.size() - 1);
    EXPECT_EQ(modbus::check_serial_read_reply(1, c.reply[0], pdu, c.count, words, error), c.result)
        << c.error;
    EXPECT_EQ(error, c.error);
    if (c.result != 0) {
      EXPECT_EQ(words[0], 0x1234);
      EXPECT_EQ(words[1], 0x5678);
    }
  }
}

TEST(ModbusSerialReply, WriteChecksInOrder) {
  const ReplyCase cases[] = {
      {{7, 0x10, 0, 0, 0, 3}, 3, 3, ""},
      {{8, 0x10, 0, 0, 0, 3}, 3, 0, "Write reply had wrong drop"},
      {{7, 0x90, 3}, 3, 0, "Modbus error reply 3 ILLEGAL DATA VALUE"},  // not "wrong size"
      {{7, 0x10, 0, 0, 0}, 3, 0, "Write reply was wrong size"},
      {{7, 0x06, 0, 0, 0, 3}, 3, 0, "Write reply had wrong opcode"},
  };
  for (const ReplyCase& c : cases) {
    std::string error;
    const std::span<const std::uint8_t> pdu(c.reply.data() + 1, c.reply.size() - 1);
    EXPECT_EQ(modbus::check_serial_write_reply(7, c.reply[0], pdu, c.count, error), c.result) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

TEST(ModbusTcpFrame, RequestHeaderAndBody) {
  std::uint8_t frame[modbus::kTcpMaxFrame];
  std::size_t n = modbus::build_tcp_request(frame, 0x1234, 9, modbus::kReadHolding, 40001, 100, nullptr);
  EXPECT_EQ(Bytes(frame, frame + n), (Bytes{0x12, 0x34, 0, 0, 0, 6, 9, 0x03, 0x9C, 0x40, 0x00, 100}));
  const std::uint16_t words[] = {1, 0xFFFF};
  n = modbus::build_tcp_request(frame, 0xFFFF, 1, modbus::kWriteMultiple, 1, 2, words);
  EXPECT_EQ(Bytes(frame, frame + n),
            (Bytes{0xFF, 0xFF, 0, 0, 0, 11, 1, 0x10, 0, 0, 0, 2, 4, 0, 1, 0xFF, 0xFF}));
}

TEST(ModbusTcpFrame, OlderTransactionsCountModulo65536) {
  EXPECT_TRUE(modbus::tcp_reply_is_older(99, 100));
  EXPECT_FALSE(modbus::tcp_reply_is_older(100, 100));
  EXPECT_TRUE(modbus::tcp_reply_is_older(0xFFFF, 0));  // the counter wrapped
  EXPECT_FALSE(modbus::tcp_reply_is_older(1, 0));
}

TEST(ModbusTcpFrame, ReplyChecksInOrder) {
  struct Case {
    Bytes frame;
    std::uint8_t function;
    int result;
    const char* error;
  };
  const Case cases[] = {
      {{0, 1, 0, 0, 0, 7, 5, 3, 4, 0, 1, 0, 2}, 3, 1, ""},
      {{0, 1, 0, 0, 0, 7, 6, 3, 4, 0, 1, 0, 2}, 3, 0, "Reply drop doesn't match query"},
      {{0, 1, 0, 0, 0, 3, 5, 0x83, 2}, 3, 0, "ILLEGAL DATA ADDRESS"},
      {{0, 1, 0, 0, 0, 3, 5, 0x90, 12}, 16, 0, "NO FREE MASTER PATH"},
      {{0, 1, 0, 0, 0, 3, 5, 0x83, 13}, 3, 0, "Modbus error reply 13"},
      {{0, 1, 0, 0, 0, 3, 5, 0x83, 0}, 3, 0, "Modbus error reply 0"},
      {{0, 1, 0, 0, 0, 3, 5, 0x90, 2}, 3, 0, "Reply opcode doesn't match query"},
      {{0, 1, 0, 0, 0, 7, 5, 4, 4, 0, 1, 0, 2}, 3, 0, "Reply opcode doesn't match query"},
      {{0, 1, 0, 0, 0, 5, 5, 3, 2, 0, 1}, 3, 0, "Reply length 2 doesn't match query 2"},
      {{0, 1, 0, 0, 0, 5, 5, 3, 4, 0, 1}, 3, 0, "Reply length 2 doesn't match query 2"},  // values cut short
      {{0, 1, 0, 0, 0, 6, 5, 16, 0, 0, 0, 2}, 16, 1, ""},
  };
  for (const Case& c : cases) {
    std::uint16_t words[2] = {};
    std::string error;
    EXPECT_EQ(modbus::check_tcp_reply(c.frame, 5, c.function, 2, words, error), c.result) << c.error;
    EXPECT_EQ(error, c.error);
    if (c.result != 0 && c.function == 3) {
      EXPECT_EQ(words[0], 1);
      EXPECT_EQ(words[1], 2);
    }
  }
}

TEST(ModbusTcpFrame, DottedAddresses) {
  EXPECT_EQ(modbus::parse_dotted_address("127.0.0.1"), 0x7F000001u);
  EXPECT_EQ(modbus::parse_dotted_address("300.1.2.259"), 0x2C010203u);  // each modulo 256
  for (const char* name : {"localhost", "1.2.3", "1.2.3.4.5", "1.2.3.4x", "1..2.3", "", "-1.2.3.4"}) {
    EXPECT_FALSE(modbus::parse_dotted_address(name).has_value()) << name;
  }
}

TEST(ModbusTcpFrame, SocketErrorTexts) {
  EXPECT_STREQ(modbus::socket_error_text(10054), "Circuit reset by peer");
  EXPECT_STREQ(modbus::socket_error_text(10038), "Handle corruption S");
  EXPECT_EQ(modbus::socket_error_text(10061), nullptr);
  for (int code : {10052, 10053, 10054, 10057, 10060}) EXPECT_TRUE(modbus::socket_error_reconnects(code));
  for (int code : {10014, 10038, 10040, 10050, 10093, 10061})
    EXPECT_FALSE(modbus::socket_error_reconnects(code));
}

}  // namespace
}  // namespace txl::link
