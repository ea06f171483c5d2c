#include "txltest/device.h"

#include "link/symax.h"

namespace txl::txltest {
namespace {

using namespace link::symax;

constexpr std::uint8_t kPrint = 0x40;

int hex_value(std::uint8_t c) {
  c &= 0x7F;  // the Net-to-Net mark
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The route characters before the 0xFF marker (a valid route: pairs).
std::size_t route_length(const link::LinkBuffer& b) {
  std::size_t n = 0;
  while (n < 16 && b.address[n] != 0xFF) ++n;
  return n;
}

void reverse_route(const link::LinkBuffer& request, link::LinkBuffer& reply) {
  const std::size_t n = route_length(request);
  std::size_t o = 0;
  for (std::size_t i = n; i >= 2; i -= 2) {
    reply.address[o++] = request.address[i - 2];
    reply.address[o++] = request.address[i - 1];
  }
  reply.address[o++] = 0xFF;
  reply.address[o] = 0xFF;
}

int word_at(const link::LinkBuffer& b, std::size_t at) { return b.data[at] << 8 | b.data[at + 1]; }

void put_word(link::LinkBuffer& b, std::size_t at, std::uint16_t w) {
  b.data[at] = static_cast<std::uint8_t>(w >> 8);
  b.data[at + 1] = static_cast<std::uint8_t>(w);
}

}  // namespace

SymaxDevice::SymaxDevice(DeviceOptions options) : options_(options), regs_(kDeviceRegisters + 1, 0) {
  line_.framing = &link::kSymaxFraming;
  line_.pool = &pool_;
  line_.protocol_mode = 1;
  if (options_.crc) line_.tx_flags |= kFlagCrc;
  line_.expected_transaction = -1;  // every good frame is a request to answer
  line_.module_end = true;
}

void SymaxDevice::hear(std::span<const std::uint8_t> bytes) {
  if (silent_) return;
  for (const std::uint8_t b : bytes) link::symax_receive_byte(line_, b);
  while (link::LinkBuffer* request = line_.receive_queue.pop()) {
    link::LinkBuffer* reply = pool_.take();
    if (reply != nullptr && serve(*request, *reply)) {
      line_.transmit_queue.push(reply);
    } else if (reply != nullptr) {
      pool_.release(reply);
    }
    pool_.release(request);
  }
}

Bytes SymaxDevice::speak(std::size_t room) {
  Bytes out;
  if (silent_) return out;
  line_.kick = false;
  while (out.size() < room) {
    const unsigned v = link::symax_transmit_byte(line_);
    if (v >= 256) break;
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

// The answer to one good frame; false: none (not for this drop, a print,
// nothing to answer with).
bool SymaxDevice::serve(const link::LinkBuffer& q, link::LinkBuffer& a) {
  if (q.length < 2 || !link::symax_route_valid(q)) return false;
  if (options_.drop >= 0) {
    const std::size_t n = route_length(q);
    if (n == 0 || (hex_value(q.address[n - 2]) << 4 | hex_value(q.address[n - 1])) != options_.drop)
      return false;
  }
  const std::uint8_t op = q.data[0];
  const std::size_t n = q.length;
  bool read = false, extended = false;
  int address = 0, count = 0;
  std::size_t words_at = 0;
  std::uint8_t code = 0;
  switch (op) {
    case kRead:
      read = true;
      if (n != 6) {
        code = kDeviceIllegalParameter;
        break;
      }
      address = word_at(q, 2);
      count = q.data[5] + 1;
      break;
    case kExtendedRead:
      read = extended = true;
      if (n != 9) {
        code = kDeviceIllegalParameter;
        break;
      }
      address = word_at(q, 5);
      count = q.data[8] + 1;
      break;
    case kWrite:
      if (n < 8 || n % 2 != 0 || q.data[n - 2] != 0xFF || q.data[n - 1] != 0xFF) {
        code = kDeviceIllegalParameter;
        break;
      }
      address = word_at(q, 2);
      count = static_cast<int>((n - 6) / 2);
      words_at = 4;
      break;
    case kExtendedWrite:
      extended = true;
      if (n < 7 || (n - 5) % 2 != 0) {
        code = kDeviceIllegalParameter;
        break;
      }
      address = word_at(q, 3);
      count = static_cast<int>((n - 5) / 2);
      words_at = 5;
      break;
    case kPrint:
      return false;
    default:
      code = kDeviceIllegalOpcode;
  }
  const int first = address / 2 + 1;
  if (code == 0 && count > module_map::kMaxBlock) code = kDeviceCountTooLarge;
  if (code == 0 && (address % 2 != 0 || first + count - 1 > kDeviceRegisters)) code = kDeviceIllegalAddress;
  if (code == 0) code = refuse_;

  reverse_route(q, a);
  a.data[1] = q.data[1];
  if (code != 0 && !extended) {
    a.data[0] = kReplyError;
    a.data[2] = code;
    a.length = 3;
    return true;
  }
  if (code == 0 && !read) {
    for (int i = 0; i < count; ++i)
      set(first + i, static_cast<std::uint16_t>(word_at(q, words_at + 2 * static_cast<std::size_t>(i))));
  }
  const std::size_t words_from = extended ? 7 : 4;
  if (read) {
    a.data[0] = extended ? kReplyExtendedRead : kReplyRead;
    a.length = static_cast<std::uint16_t>(words_from);
    if (code == 0) {
      for (int i = 0; i < count; ++i)
        put_word(a, words_from + 2 * static_cast<std::size_t>(i), reg(first + i));
      a.length = static_cast<std::uint16_t>(words_from + 2 * static_cast<std::size_t>(count));
    }
  } else {
    a.data[0] = extended ? kReplyExtendedWrite : kReplyWrite;
    a.length = extended ? 5 : 2;
  }
  if (extended) a.data[4] = code;
  return true;
}

}  // namespace txl::txltest
