// Random and damaged bytes for both ends of every link framing (the master
// in the link layer, the module end as txlsim runs it), and random frames
// for the pure reply and request checks.  The receivers must never lose a
// buffer or write past one (the sanitizer build watches every access); the
// checks must answer every frame with its values or an error text.
#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "link/gateway.h"
#include "link/link.h"
#include "link/modbus.h"
#include "link/symax.h"
#include "platform/serial.h"
#include "sim/front_end.h"
#include "sim/modbus_slave.h"

namespace txl {
namespace {

using Bytes = std::vector<std::uint8_t>;
using link::BufferPool;
using link::FramingOps;
using link::LinkBuffer;
using link::SerialLine;

struct Framing {
  const char* name;
  const FramingOps* ops;
  std::uint8_t protocol_mode;
};

const Framing kFramings[] = {
    {"symax", &link::kSymaxFraming, 1},
    {"gateway", &link::kGatewayFraming, 2},
    {"modbus-rtu", &link::kModbusRtuFraming, 5},
    {"modbus-ascii", &link::kModbusAsciiFraming, 6},
};

struct End {
  BufferPool pool{3};
  SerialLine line;
  End(const Framing& f, bool module_end) {
    line.pool = &pool;
    line.framing = f.ops;
    line.protocol_mode = f.protocol_mode;
    line.module_end = module_end;
    line.awaiting_reply = true;
    line.expected_transaction = -1;
  }

  // What the transmitter sends now (bounded: an endless transmitter fails).
  Bytes pull() {
    Bytes out;
    for (unsigned c; out.size() < 4 * link::kDataAreaSize && (c = line.framing->transmit_byte(line)) < 256;)
      out.push_back(static_cast<std::uint8_t>(c));
    return out;
  }

  void feed(const Bytes& wire) {
    for (std::uint8_t b : wire) line.framing->receive_byte(line, b);
    if (line.framing->end_of_read != nullptr) line.framing->end_of_read(line);
  }

  std::size_t held() const {
    return (line.rx_buffer != nullptr) + (line.tx_buffer != nullptr) + line.receive_queue.size() +
           line.transmit_queue.size();
  }
};

// The wire bytes of one good frame as the other end sends it.
Bytes good_frame(const Framing& f, bool from_module, std::mt19937& rng) {
  End peer(f, from_module);
  LinkBuffer* b = peer.pool.take();
  link::Route route;
  route.count = 1 + rng() % 3;
  for (std::size_t i = 0; i < route.count; ++i) route.drops[i] = static_cast<std::uint16_t>(rng() % 100);
  if (f.protocol_mode == 1) {
    link::symax_route_characters(route, b->address);
  } else {
    b->address[0] = static_cast<std::uint8_t>(rng() % 4);
  }
  const std::size_t length = 1 + rng() % (f.protocol_mode == 2 ? 60 : 250);
  for (std::size_t i = 0; i < length; ++i) {
    b->data[i] = static_cast<std::uint8_t>(f.protocol_mode == 2 ? "W 12 345\r"[rng() % 9] : rng());
  }
  if (f.protocol_mode == 2) b->data[length - 1] = '\r';
  b->length = static_cast<std::uint16_t>(length);
  peer.line.transmit_queue.push(b);
  return peer.pull();
}

// Each end of each framing takes good frames with bytes changed, dropped,
// doubled or cut off, mixed with runs of noise.  After every piece each of
// the three buffers is free, held by the line or queued, and every frame
// taken fits its data area.
TEST(LinkInput, DamagedFramesAtBothEndsLoseNoBuffer) {
  for (const Framing& f : kFramings) {
    for (bool module_end : {false, true}) {
      SCOPED_TRACE(std::string(f.name) + (module_end ? " module end" : " master end"));
      std::mt19937 rng(1000 + f.protocol_mode * 2 + module_end);
      End e(f, module_end);
      int taken = 0;
      for (int i = 0; i < 5000; ++i) {
        Bytes wire = good_frame(f, !module_end, rng);
        switch (rng() % 5) {
          case 0:
            if (!wire.empty()) wire[rng() % wire.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            break;
          case 1:
            if (!wire.empty()) wire.erase(wire.begin() + static_cast<std::ptrdiff_t>(rng() % wire.size()));
            break;
          case 2:
            if (!wire.empty()) wire.resize(rng() % wire.size());
            break;
          case 3:
            wire.clear();
            for (std::size_t n = rng() % 300; n > 0; --n) wire.push_back(static_cast<std::uint8_t>(rng()));
            break;
          default:
            break;  // left whole
        }
        e.line.awaiting_reply = rng() % 8 != 0;
        e.feed(wire);
        e.pull();  // acknowledgements and the like
        while (LinkBuffer* b = e.line.receive_queue.pop()) {
          ASSERT_LE(b->length, link::kDataAreaSize);
          e.pool.release(b);
          ++taken;
        }
        ASSERT_EQ(e.pool.free_count() + e.held(), 3u) << i;
      }
      EXPECT_GT(taken, 100);  // the whole frames get through
    }
  }
}

// A receiver with no free buffer at all drops what comes and keeps going.
TEST(LinkInput, NoFreeBufferDropsFrames) {
  for (const Framing& f : kFramings) {
    for (bool module_end : {false, true}) {
      SCOPED_TRACE(std::string(f.name) + (module_end ? " module end" : " master end"));
      std::mt19937 rng(7);
      End e(f, module_end);
      LinkBuffer* taken[3] = {e.pool.take(), e.pool.take(), e.pool.take()};
      for (int i = 0; i < 200; ++i) e.feed(good_frame(f, !module_end, rng));
      EXPECT_TRUE(e.line.receive_queue.empty());
      for (LinkBuffer* b : taken) e.pool.release(b);
      e.pull();
      while (LinkBuffer* b = e.line.receive_queue.pop()) e.pool.release(b);
      EXPECT_EQ(e.pool.free_count() + e.held(), 3u);
    }
  }
}

Bytes random_bytes(std::mt19937& rng, std::size_t max) {
  Bytes b(rng() % (max + 1));
  for (std::uint8_t& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// The master's reply checks: random replies (mostly with the right address
// and function, so the later checks are reached) give values or a reason.
TEST(LinkInput, ReplyChecksAnswerEveryFrame) {
  std::mt19937 rng(31);
  for (int i = 0; i < 20000; ++i) {
    const int count = 1 + static_cast<int>(rng() % link::modbus::kMaxRegisters);
    Bytes pdu = random_bytes(rng, 2 * link::modbus::kMaxRegisters + 8);
    if (!pdu.empty() && rng() % 2) pdu[0] = rng() % 2 ? 0x03 : 0x10;
    if (pdu.size() > 1 && rng() % 2) pdu[1] = static_cast<std::uint8_t>(2 * count);
    std::uint16_t words[link::modbus::kMaxRegisters];
    std::string error;
    const std::uint8_t address = rng() % 3;
    const int read = link::modbus::check_serial_read_reply(1, address, pdu, count, words, error);
    EXPECT_TRUE(read == count ? error.empty() : read == 0 && !error.empty()) << i;
    error.clear();
    if (link::modbus::check_serial_write_reply(1, address, pdu, count, error) == 0) {
      EXPECT_FALSE(error.empty()) << i;
    }

    Bytes frame = random_bytes(rng, link::modbus::kTcpMaxFrame);
    if (frame.size() > 7 && rng() % 2) {
      frame[6] = 1;
      frame[7] = rng() % 2 ? 0x03 : 0x10;
      if (frame.size() > 8 && rng() % 2) frame[8] = static_cast<std::uint8_t>(2 * count);
    }
    error.clear();
    if (link::modbus::check_tcp_reply(frame, 1, 0x03, count, words, error) == 0) {
      EXPECT_FALSE(error.empty()) << i;
    }
    error.clear();
    if (link::modbus::check_tcp_reply(frame, 1, 0x10, count, words, error) == 0) {
      EXPECT_FALSE(error.empty()) << i;
    }

    Bytes line = random_bytes(rng, 80);
    for (std::uint8_t& c : line) c = rng() % 2 ? static_cast<std::uint8_t>("0123456789 \r"[rng() % 12]) : c;
    const int values = link::gateway_parse_values(line, count, words);
    EXPECT_LE(values, count);
    if (link::gateway_read_reply(line, count, words) == link::ReadReply::kValues) {
      EXPECT_EQ(values, count) << i;
      EXPECT_EQ(line.back(), '\r') << i;
    }
    const link::GatewayCommand c = link::gateway_parse_command(line);
    EXPECT_TRUE(!c.valid || (c.letter >= 'A' && c.letter <= 'Z')) << i;
  }
}

// txlsim's Modbus answer to a random request PDU is an exception, a read
// reply of the asked length or the echo of a write, always within its room.
TEST(LinkInput, ModuleAnswersEveryRequest) {
  sim::SimOptions options;
  sim::RegisterStore store(options.module);
  sim::FrameLog log;
  platform::WakeEvent stop;
  sim::SimContext ctx{options, store, log, stop};
  std::mt19937 rng(8);
  for (int i = 0; i < 20000; ++i) {
    Bytes q = random_bytes(rng, 2 * link::modbus::kMaxRegisters + 10);
    if (!q.empty() && rng() % 4 != 0) q[0] = rng() % 2 ? 0x03 : 0x10;
    if (q.size() > 4 && rng() % 2) {
      q[1] = static_cast<std::uint8_t>(rng() % 0x41);
      q[3] = 0;
      q[4] = static_cast<std::uint8_t>(rng() % 130);
      if (q[0] == 0x10) {
        q.resize(6 + 2 * q[4]);
        q[5] = static_cast<std::uint8_t>(2 * q[4]);
      }
    }
    std::uint8_t reply[sim::kModbusReplyRoom + 16];
    std::fill(std::begin(reply), std::end(reply), 0xEE);
    const std::size_t n = sim::serve_modbus_pdu(ctx, q, reply);
    ASSERT_LE(n, sim::kModbusReplyRoom) << i;
    EXPECT_EQ(reply[sim::kModbusReplyRoom], 0xEE) << i;
    if (n == 2) {
      EXPECT_TRUE(reply[0] & 0x80) << i;
    } else if (reply[0] == 0x03) {
      EXPECT_EQ(n, 2u + 2u * static_cast<unsigned>(q[3] << 8 | q[4])) << i;
      EXPECT_EQ(reply[1], static_cast<std::uint8_t>(n - 2)) << i;  // 256 bytes of 128 registers: 0
    } else {
      ASSERT_EQ(n, 5u) << i;
      EXPECT_TRUE(std::equal(reply, reply + 5, q.begin())) << i;
    }
  }
}

}  // namespace
}  // namespace txl
