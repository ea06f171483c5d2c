// The Sy/Max state machines driven byte by byte, against frames the test
// builds itself (DLE doubling and block check worked out here, not taken
// from the code under test).
#include "link/symax.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/crc16.h"
#include "link/error_tables.h"

namespace txl::link {
namespace {

using namespace symax;
using Bytes = std::vector<std::uint8_t>;

// One end of a line: its own pool and SerialLine running the Sy/Max framing.
struct End {
  explicit End(bool crc = false, std::size_t buffers = 3) : pool(buffers) {
    line.framing = &kSymaxFraming;
    line.pool = &pool;
    if (crc) line.tx_flags |= kFlagCrc;
  }
  // Queues a frame with the given route and data.
  void send(const Route& route, const Bytes& data) {
    LinkBuffer* b = pool.take();
    ASSERT_NE(b, nullptr);
    symax_route_characters(route, b->address);
    std::copy(data.begin(), data.end(), b->data.begin());
    b->length = static_cast<std::uint16_t>(data.size());
    line.transmit_queue.push(b);
  }
  // Up to `n` bytes from the transmitter, stopping when it has nothing.
  Bytes pull(std::size_t n) {
    Bytes out;
    while (out.size() < n) {
      const unsigned v = symax_transmit_byte(line);
      if (v >= 256) break;
      out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
  }
  void feed(const Bytes& bytes) {
    for (std::uint8_t b : bytes) symax_receive_byte(line, b);
  }
  BufferPool pool;
  SerialLine line;
};

// The wire form of a frame, built independently: DLE SOH seq route DLE STX
// data (DLE doubled) DLE ETX check.
Bytes wire_frame(std::uint8_t seq, const Bytes& route, const Bytes& data, bool crc) {
  Bytes included = {seq};
  included.insert(included.end(), route.begin(), route.end());
  included.push_back(kDle);
  included.push_back(kStx);
  for (std::uint8_t b : data) {
    included.push_back(b);
    if (b == kDle) included.push_back(kDle);
  }
  included.push_back(kDle);
  included.push_back(kEtx);
  Bytes out = {kDle, kSoh};
  out.insert(out.end(), included.begin(), included.end());
  if (crc) {
    const std::uint16_t c = crc16(included);
    out.push_back(static_cast<std::uint8_t>(c >> 8));
    out.push_back(static_cast<std::uint8_t>(c));
  } else {
    unsigned sum = 0;
    for (std::uint8_t b : included) sum += b;
    out.push_back(static_cast<std::uint8_t>(-sum));
  }
  return out;
}

TEST(SymaxTransmit, FrameOnTheWireThenFillsAndEnquiry) {
  End e;
  Route r;
  r.count = 1;
  r.drops[0] = 23;
  const Bytes data = {0x00, 0x05, 0x10, 0x20, 0x00, 0x01};
  e.send(r, data);
  const Bytes expected_frame = wire_frame(kDc1, {'1', '7'}, data, false);
  Bytes got = e.pull(expected_frame.size() + 12);
  Bytes expected = expected_frame;
  expected.insert(expected.end(), 10, kFill);
  expected.push_back(kDle);
  expected.push_back(kEnq);
  EXPECT_EQ(got, expected);
}

// A sender gathers chunks of up to 8 bytes and ends one early where the
// transmitter says: after a frame's block check and after the last byte of
// an acknowledgement or enquiry, so that a paced line hands those over
// when their own wire time ends, not held with the bytes after them.
TEST(SymaxTransmit, ChunksEndAfterFramesAndControlSequences) {
  End e;
  auto chunk = [&e] {
    Bytes out;
    e.line.tx_chunk_end = false;
    while (out.size() < 8 && !e.line.tx_chunk_end) {
      const unsigned v = symax_transmit_byte(e.line);
      if (v >= 256) break;
      out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
  };
  e.feed(wire_frame(kDc1, {}, {0x00, 0x05, 0x07, 0xCE, 0x00, 0x00}, false));  // a request
  ASSERT_NE(e.line.receive_queue.pop(), nullptr);
  const Bytes reply = {0x86, 0x05, 0x00, 0x00, 0x12, 0x34};
  e.send(Route{}, reply);
  EXPECT_EQ(chunk(), (Bytes{kDle, kDc1})) << "the acknowledgement alone";
  Bytes frame;
  for (Bytes c = chunk(); !c.empty() && frame.size() < 64; c = chunk()) {
    frame.insert(frame.end(), c.begin(), c.end());
    if (e.line.tx_chunk_end) break;
  }
  EXPECT_EQ(frame, wire_frame(kDc1, {}, reply, false)) << "the reply's last chunk ends with its check";
  EXPECT_EQ(chunk(), Bytes(8, kFill));
  EXPECT_EQ(chunk(), (Bytes{kFill, kFill, kDle, kEnq})) << "the enquiry ends its chunk";
}

TEST(SymaxTransmit, CrcModeSendsCheckHighByteFirst) {
  End e(true);
  const Bytes data = {0x02, 0x07, 0x00, 0x00, 0x12, 0x34, 0xFF, 0xFF};
  e.send(Route{}, data);
  const Bytes expected = wire_frame(kDc1, {}, data, true);
  EXPECT_EQ(e.pull(expected.size()), expected);
}

TEST(SymaxTransmit, EmptyRouteGoesStraightToDataStart) {
  End e;
  e.send(Route{}, {0x00});
  EXPECT_EQ(e.pull(5), (Bytes{kDle, kSoh, kDc1, kDle, kStx}));
}

TEST(SymaxRoute, HexDigitsAndNetToNetFlag) {
  Route r;
  r.count = 3;
  r.drops = {23, 0x8000 | 0xAB, 255};
  std::array<std::uint8_t, kAddressAreaSize> area{};
  symax_route_characters(r, area);
  EXPECT_EQ(Bytes(area.begin(), area.begin() + 8), (Bytes{'1', '7', 'A' | 0x80, 'B', 'F', 'F', 0xFF, 0xFF}));
  LinkBuffer b;
  b.address = area;
  EXPECT_TRUE(symax_route_valid(b));
  b.address[1] = 'G';
  EXPECT_FALSE(symax_route_valid(b));
  b.address = area;
  b.address[1] = 'a';  // either case is accepted
  EXPECT_TRUE(symax_route_valid(b));
  b.address = {'1', 0xFF, 0xFF};  // odd count: not pairs
  EXPECT_FALSE(symax_route_valid(b));
}

TEST(SymaxTransmit, ThirtyTwoEnquiriesThenTheFrameIsDropped) {
  End e;
  e.send(Route{}, {0x01});
  const std::size_t frame = wire_frame(kDc1, {}, {0x01}, false).size();
  const Bytes all = e.pull(100000);
  ASSERT_EQ(all.size(), frame + 32 * 12 + 10);
  int enquiries = 0;
  for (std::size_t i = frame; i + 1 < all.size(); ++i) enquiries += all[i] == kDle && all[i + 1] == kEnq;
  EXPECT_EQ(enquiries, 32);
  EXPECT_EQ(e.line.tx_state, 0);
  EXPECT_EQ(e.pool.free_count(), 3u);
}

// Counts how often the frame starts (DLE SOH) while every frame is answered
// with DLE NAK.
TEST(SymaxTransmit, EightNaksAreResentTheNinthDrops) {
  End e;
  e.send(Route{}, {0x05});
  const std::size_t frame = wire_frame(kDc1, {}, {0x05}, false).size();
  int starts = 0;
  for (int i = 0; i < 20; ++i) {
    const Bytes b = e.pull(frame);
    if (b.empty()) break;
    ASSERT_EQ(b[0], kDle);
    ASSERT_EQ(b[1], kSoh);
    ++starts;
    e.feed({kDle, kNak});
  }
  EXPECT_EQ(starts, 9);
  EXPECT_EQ(e.pool.free_count(), 3u);
}

TEST(SymaxTransmit, MatchingAckSwitchesSequenceMismatchResends) {
  End e;
  e.send(Route{}, {0x05});
  e.send(Route{}, {0x06});
  const std::size_t frame = wire_frame(kDc1, {}, {0x05}, false).size();
  EXPECT_EQ(e.pull(frame)[2], kDc1);
  e.feed({kDle, kDc2});  // wrong sequence: treated as NAK
  EXPECT_EQ(e.pull(frame), wire_frame(kDc1, {}, {0x05}, false));
  e.feed({kDle, kDc1});
  EXPECT_EQ(e.pull(frame), wire_frame(kDc2, {}, {0x06}, false));
}

TEST(SymaxTransmit, SynResendsWithFreshAllowance) {
  End e;
  e.send(Route{}, {0x05});
  const std::size_t frame = wire_frame(kDc1, {}, {0x05}, false).size();
  e.pull(frame);
  for (int i = 0; i < 7; ++i) {
    e.feed({kDle, kNak});
    e.pull(frame);
  }
  EXPECT_EQ(e.line.resend_count, 1);
  e.feed({kDle, kSyn});
  EXPECT_EQ(e.pull(frame), wire_frame(kDc1, {}, {0x05}, false));
  EXPECT_EQ(e.line.resend_count, 7);
}

// A NAK that comes while a frame is going out restarts the frame; when the
// last byte out was the DLE of a pair, the restart must still reach the
// peer as DLE SOH, not as DLE DLE SOH, which the peer cannot take for a
// frame start.
TEST(SymaxTransmit, NakInTheMiddleRestartsAFrameThePeerCanTake) {
  const Bytes data = {0x05};
  const struct {
    const char* what;
    std::size_t sent;  // bytes on the wire when the NAK arrives
  } cases[] = {{"after the start DLE", 1},
               {"after the DLE of DLE STX", 4},
               {"in the data", 6},
               {"after the DLE of DLE ETX", 7}};
  for (const auto& c : cases) {
    End a, b;
    a.send(Route{}, data);
    b.feed(a.pull(c.sent));
    a.feed({kDle, kNak});
    for (int round = 0; round < 20; ++round) {
      b.feed(a.pull(8));
      a.feed(b.pull(8));
    }
    EXPECT_EQ(b.line.receive_queue.size(), 1u) << c.what;
    EXPECT_EQ(a.line.tx_state, 0) << c.what << ": acknowledged";
    EXPECT_EQ(a.line.resend_count, kResends - 1) << c.what << ": one resend, no second NAK";
  }
}

TEST(SymaxReceive, DoubledDleStoredOnceAndCheckByteDleTakenLiterally) {
  // Pick the last byte so that the BCC comes out as 0x10.
  Bytes data = {0x86, 0x00, 0x10, 0x00, 0x12, 0x00};
  for (int last = 0; last < 256; ++last) {
    data.back() = static_cast<std::uint8_t>(last);
    const Bytes w = wire_frame(kDc1, {'0', '1'}, data, false);
    if (w.back() == kDle && last != kDle) break;
  }
  const Bytes w = wire_frame(kDc1, {'0', '1'}, data, false);
  ASSERT_EQ(w.back(), kDle);
  End e;
  e.line.expected_transaction = 0;
  e.feed(w);
  LinkBuffer* f = e.line.receive_queue.pop();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Bytes(f->data.begin(), f->data.begin() + f->length), data);
  EXPECT_EQ(Bytes(f->address.begin(), f->address.begin() + 4), (Bytes{'0', '1', 0xFF, 0xFF}));
  EXPECT_EQ(e.pull(2), (Bytes{kDle, kDc1}));  // acknowledged with its sequence
  e.pool.release(f);
}

TEST(SymaxReceive, MalformedFramesAreAnsweredWithNakAndForgotten) {
  const Bytes good = wire_frame(kDc2, {'0', '5'}, {0x80, 0x07}, false);
  Bytes bad_check = good;
  bad_check.back() ^= 0x01;
  Bytes bad_sequence = good;
  bad_sequence[2] = 0x13;
  Bytes dle_in_data = {kDle, kSoh, kDc1, kDle, kStx, 0x01, kDle, 0x44, kDle, kEtx, 0};
  Bytes dle_in_route = {kDle, kSoh, kDc1, '0', kDle, 0x44};
  Bytes long_route = {kDle, kSoh, kDc1};
  long_route.insert(long_route.end(), 17, '1');
  Bytes long_data = wire_frame(kDc1, {}, Bytes(264, 0x01), false);
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"bad check", bad_check},         {"bad sequence", bad_sequence},      {"DLE X in data", dle_in_data},
      {"DLE X in route", dle_in_route}, {"17 route characters", long_route}, {"264 data bytes", long_data}};
  for (const auto& c : cases) {
    End e;
    e.line.expected_transaction = 7;
    e.feed(c.bytes);
    EXPECT_TRUE(e.line.receive_queue.empty()) << c.what;
    EXPECT_EQ(e.pull(2), (Bytes{kDle, kNak})) << c.what;
    EXPECT_EQ(e.pool.free_count(), 3u) << c.what;
    e.feed(good);  // and the receiver is ready for the next frame
    EXPECT_EQ(e.line.receive_queue.size(), 1u) << c.what;
    EXPECT_EQ(e.pull(2), (Bytes{kDle, kDc2})) << c.what;
  }
}

TEST(SymaxReceive, LargestFrameFitsAndSohRestarts) {
  End e;
  Bytes data(263, 0x22);
  Bytes w = {kDle, kSoh, kDc1, '0'};  // abandoned by the next DLE SOH
  const Bytes full = wire_frame(kDc1, {}, data, false);
  w.insert(w.end(), full.begin(), full.end());
  e.feed(w);
  LinkBuffer* f = e.line.receive_queue.pop();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->length, 263);
  e.pool.release(f);
  EXPECT_EQ(e.pool.free_count(), 3u);
}

TEST(SymaxReceive, NoFreeBufferAnswersSyn) {
  End e(false, 1);
  LinkBuffer* held = e.pool.take();
  e.feed(wire_frame(kDc1, {}, {0x80, 0x00}, false));
  EXPECT_EQ(e.pull(2), (Bytes{kDle, kSyn}));
  e.pool.release(held);
}

TEST(SymaxReceive, EnquiryRepeatsTheLastAnswer) {
  End e;
  e.feed({kDle, kEnq});
  EXPECT_EQ(e.pull(2), (Bytes{kDle, kNak}));  // nothing received yet
  e.feed(wire_frame(kDc2, {}, {0x80, 0x00}, false));
  EXPECT_EQ(e.pull(2), (Bytes{kDle, kDc2}));
  e.feed({kDle, kEnq});
  EXPECT_EQ(e.pull(2), (Bytes{kDle, kDc2}));
}

TEST(SymaxReceive, WrongTransactionIsAcknowledgedButDiscarded) {
  End e;
  e.line.expected_transaction = 4;
  e.feed(wire_frame(kDc1, {}, {0x86, 0x03, 0, 0}, false));
  EXPECT_TRUE(e.line.receive_queue.empty());
  EXPECT_EQ(e.pull(2), (Bytes{kDle, kDc1}));
  EXPECT_EQ(e.pool.free_count(), 3u);
}

// Random bytes, and good frames with random damage, never lose a buffer:
// each is free, held by the receiver or the transmitter, or queued.
TEST(SymaxReceive, GarbageNeverLosesABuffer) {
  std::mt19937 rng(5);
  End e;
  e.line.expected_transaction = -1;
  const Bytes good = wire_frame(kDc1, {'0', '1'}, {0x86, 0x00, 0x10, 0x10, 0x01, 0x02}, false);
  for (int i = 0; i < 20000; ++i) {
    if (i % 50 == 0) {
      Bytes damaged = good;
      damaged[std::uniform_int_distribution<std::size_t>(0, damaged.size() - 1)(rng)] ^= 0x10;
      e.feed(damaged);
    } else {
      e.feed({static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng))});
    }
    while (LinkBuffer* f = e.line.receive_queue.pop()) {
      ASSERT_LE(f->length, kDataAreaSize);
      e.pool.release(f);
    }
    e.pull(4);
    const std::size_t held = (e.line.rx_buffer != nullptr) + (e.line.tx_buffer != nullptr);
    ASSERT_EQ(e.pool.free_count() + held, 3u) << i;
  }
}

// Two ends joined byte by byte: a frame crosses in either block check mode.
TEST(SymaxLine, RoundTripBothChecks) {
  for (bool crc : {false, true}) {
    End a(crc), b(crc);
    Route r;
    r.count = 2;
    r.drops = {1, 0x8000 | 2};
    Bytes data;
    for (int i = 0; i < 200; ++i) data.push_back(static_cast<std::uint8_t>(i * 7));
    data.push_back(kDle);
    a.send(r, data);
    for (int round = 0; round < 50; ++round) {
      b.feed(a.pull(8));
      a.feed(b.pull(8));
    }
    LinkBuffer* f = b.line.receive_queue.pop();
    ASSERT_NE(f, nullptr) << crc;
    EXPECT_EQ(Bytes(f->data.begin(), f->data.begin() + f->length), data);
    EXPECT_EQ(a.line.tx_state, 0) << "acknowledged";
    EXPECT_EQ(a.line.sequence, kDc2);
    b.pool.release(f);
  }
}

TEST(SymaxRequest, StandardAndExtendedLayouts) {
  std::uint8_t d[300];
  std::size_t n = symax_read_request(d, false, 0x41, 101, 128);
  EXPECT_EQ(Bytes(d, d + n), (Bytes{0x00, 0x41, 0x00, 0xC8, 0x00, 0x7F}));
  n = symax_read_request(d, true, 0x41, 16384, 1);
  EXPECT_EQ(Bytes(d, d + n), (Bytes{0x20, 0x01, 0, 0, 0, 0x7F, 0xFE, 0, 0}));
  const std::uint16_t words[] = {0x1234, 0x0010};
  n = symax_write_request(d, false, 0xC3, 2, words);
  EXPECT_EQ(Bytes(d, d + n), (Bytes{0x02, 0xC3, 0x00, 0x02, 0x12, 0x34, 0x00, 0x10, 0xFF, 0xFF}));
  n = symax_write_request(d, true, 0xC3, 2, words);
  EXPECT_EQ(Bytes(d, d + n), (Bytes{0x1E, 0x03, 0x00, 0x00, 0x02, 0x12, 0x34, 0x00, 0x10}));
}

TEST(ErrorTables, SymaxAndModbusTexts) {
  EXPECT_STREQ(symax_error_text(0), "No Error");
  EXPECT_STREQ(symax_error_text(29), "Illegal Route");
  EXPECT_STREQ(symax_error_text(11), symax_error_text(15));
  EXPECT_STREQ(symax_error_text(88), "File Not Found");
  EXPECT_STREQ(symax_error_text(107), "Illegal File Type");
  EXPECT_STREQ(symax_error_text(135), "Error Noted During A Transfer");
  EXPECT_STREQ(symax_error_text(136), "Unknown Error Code");
  EXPECT_STREQ(modbus_exception_name(11), "DOWNSTREAM DEVICE DIDN'T RESPOND");
  EXPECT_STREQ(modbus_exception_name(9), "Modbus error 9");
  EXPECT_EQ(modbus_exception_name(0), nullptr);
  EXPECT_EQ(modbus_exception_name(13), nullptr);
}

}  // namespace
}  // namespace txl::link
