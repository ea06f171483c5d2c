// The Sy/Max front end: the module end of the link layer's Sy/Max framing
// (the same state machines, accepting every good frame) and the register
// requests of both formats.
//
// Replies go back along the reversed route.  A request the module cannot
// carry out gets an error reply (0xA2 and a code) in the standard format
// and the status byte of the extended reply in the extended format:
// 1 unknown opcode, 3 a register outside 1..16384, 16 more than 128
// registers, 72 a request of the wrong length.
#include <string>

#include "common/module_map.h"
#include "link/symax.h"
#include "sim/front_end.h"
#include "sim/serial_carrier.h"

namespace txl::sim {
namespace {

using namespace link::symax;

constexpr std::uint8_t kCodeOpcode = 1;
constexpr std::uint8_t kCodeAddress = 3;
constexpr std::uint8_t kCodeCount = 16;
constexpr std::uint8_t kCodeParameter = 72;
constexpr int kMaxCount = module_map::kMaxBlock;

void reverse_route(const link::LinkBuffer& request, link::LinkBuffer& reply) {
  std::size_t n = 0;
  while (n < 16 && request.address[n] != 0xFF) ++n;
  std::size_t o = 0;
  for (std::size_t i = n; i >= 2; i -= 2) {
    reply.address[o++] = request.address[i - 2];
    reply.address[o++] = request.address[i - 1];
  }
  reply.address[o++] = 0xFF;
  reply.address[o] = 0xFF;
}

void put_word(link::LinkBuffer& b, std::size_t at, std::uint16_t w) {
  b.data[at] = static_cast<std::uint8_t>(w >> 8);
  b.data[at + 1] = static_cast<std::uint8_t>(w);
}

struct Request {
  bool read = false;
  bool extended = false;
  int first = 0;
  int count = 0;
  std::size_t words_at = 0;  // write data
  std::uint8_t code = 0;     // nonzero: refused with this code
};

Request parse(const link::LinkBuffer& q) {
  Request r;
  const std::uint8_t* d = q.data.data();
  const std::size_t n = q.length;
  auto address = [&](std::size_t at) { return (d[at] << 8 | d[at + 1]); };
  switch (d[0]) {
    case kRead:
      r.read = true;
      if (n != 6) return r.code = kCodeParameter, r;
      r.first = address(2) / 2 + 1;
      r.count = d[5] + 1;
      break;
    case kExtendedRead:
      r.read = r.extended = true;
      if (n != 9) return r.code = kCodeParameter, r;
      r.first = address(5) / 2 + 1;
      r.count = d[8] + 1;
      break;
    case kWrite:
      if (n < 8 || n % 2 != 0 || d[n - 2] != 0xFF || d[n - 1] != 0xFF) return r.code = kCodeParameter, r;
      r.first = address(2) / 2 + 1;
      r.count = static_cast<int>((n - 6) / 2);
      r.words_at = 4;
      break;
    case kExtendedWrite:
      r.extended = true;
      if (n < 7 || (n - 5) % 2 != 0) return r.code = kCodeParameter, r;
      r.first = address(3) / 2 + 1;
      r.count = static_cast<int>((n - 5) / 2);
      r.words_at = 5;
      break;
    default:
      r.code = kCodeOpcode;
      return r;
  }
  if (r.count > kMaxCount) {
    r.code = kCodeCount;
  } else if (r.first < 1 || r.first + r.count - 1 > kRegisterCount) {
    r.code = kCodeAddress;
  }
  return r;
}

void setup(link::SerialLine& line, const SimContext& ctx) {
  if (ctx.options.crc) line.tx_flags |= kFlagCrc;
  line.expected_transaction = -1;  // the module takes every good frame
  line.module_end = true;
}

bool serve(SimContext& ctx, const link::LinkBuffer& q, link::LinkBuffer& a) {
  if (q.length < 2) return false;  // no transaction byte to answer with
  reverse_route(q, a);
  const std::uint8_t t = q.data[1];
  Request r = parse(q);
  std::uint16_t words[kMaxCount];
  if (r.code == 0 && r.read && !ctx.store.read(r.first, r.count, words)) r.code = kCodeAddress;
  if (r.code == 0 && !r.read) {
    for (int i = 0; i < r.count; ++i) {
      words[i] = static_cast<std::uint16_t>(q.data[r.words_at + 2 * i] << 8 | q.data[r.words_at + 2 * i + 1]);
    }
    if (!ctx.store.write(r.first, std::span<const std::uint16_t>(words, static_cast<std::size_t>(r.count)))) {
      r.code = kCodeAddress;
    }
  }
  if (r.code != 0) {
    ctx.log.note("symax refused opcode " + std::to_string(q.data[0]) + " code " + std::to_string(r.code));
  } else {
    ctx.log.note(std::string("symax ") + (r.read ? "read " : "write ") + std::to_string(r.first) + " count " +
                 std::to_string(r.count));
  }
  a.data[1] = t;
  if (r.code != 0 && !r.extended) {
    a.data[0] = kReplyError;
    a.data[2] = r.code;
    a.length = 3;
    return true;
  }
  if (r.read && r.extended) {
    a.data[0] = kReplyExtendedRead;
    a.data[4] = r.code;
    a.length = 7;
    if (r.code == 0) {
      for (int i = 0; i < r.count; ++i) put_word(a, 7 + 2 * static_cast<std::size_t>(i), words[i]);
      a.length = static_cast<std::uint16_t>(7 + 2 * r.count);
    }
  } else if (r.read) {
    a.data[0] = kReplyRead;
    put_word(a, 2, static_cast<std::uint16_t>(2 * r.first - 2));
    for (int i = 0; i < r.count; ++i) put_word(a, 4 + 2 * static_cast<std::size_t>(i), words[i]);
    a.length = static_cast<std::uint16_t>(4 + 2 * r.count);
  } else if (r.extended) {
    a.data[0] = kReplyExtendedWrite;
    a.data[4] = r.code;
    a.length = 5;
  } else {
    a.data[0] = kReplyWrite;
    a.length = 2;
  }
  return true;
}

}  // namespace

const SerialSlave kSymaxSlave = {"symax", &link::kSymaxFraming, 8, setup, serve};

namespace {

int run(SimContext& ctx) { return run_serial_slave(ctx, kSymaxSlave); }

}  // namespace

extern const FrontEnd kSymaxFrontEnd;
const FrontEnd kSymaxFrontEnd = {"symax", run};

}  // namespace txl::sim
