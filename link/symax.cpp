// Sy/Max protocol: transmitter and receiver state machines (reader thread or
// txlsim) and the read and write requests (caller's thread).  The two sides
// meet only through the line's queues, its pool and the expected transaction
// number, which the caller sets before SendFrame.
#include "link/symax.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <random>

#include "common/crc16.h"
#include "link/backends.h"
#include "link/error_tables.h"
#include "link/serial_driver.h"

namespace txl::link {
namespace {

using namespace symax;

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool crc_mode(const SerialLine& line) { return (line.tx_flags & kFlagCrc) != 0; }

std::uint16_t check_start(const SerialLine& line) { return crc_mode(line) ? kCrc16Initial : 0; }

std::uint16_t include(const SerialLine& line, std::uint16_t check, std::uint8_t byte) {
  if (crc_mode(line)) return crc16_update(check, byte);
  return static_cast<std::uint16_t>((check - byte) & 0xFF);
}

void include_tx(SerialLine& line, std::uint8_t byte) { line.tx_check = include(line, line.tx_check, byte); }
void include_rx(SerialLine& line, std::uint8_t byte) { line.rx_check = include(line, line.rx_check, byte); }

TxState tx_state(const SerialLine& line) { return static_cast<TxState>(line.tx_state); }
void set_tx(SerialLine& line, TxState s) { line.tx_state = static_cast<std::uint8_t>(s); }
RxState rx_state(const SerialLine& line) { return static_cast<RxState>(line.rx_state); }
void set_rx(SerialLine& line, RxState s) { line.rx_state = static_cast<std::uint8_t>(s); }

void drop_tx_frame(SerialLine& line) {
  line.pool->release(line.tx_buffer);
  line.tx_buffer = nullptr;
  set_tx(line, TxState::kIdle);
}

// The frame state machine: the next byte of the frame being sent, or of the
// enquiry cycle while its acknowledgement is awaited.
unsigned frame_step(SerialLine& line) {
  for (;;) {
    switch (tx_state(line)) {
      case TxState::kIdle:
        line.tx_buffer = line.transmit_queue.pop();
        if (line.tx_buffer == nullptr) return kNothingToSend;
        line.resend_count = kResends;
        set_tx(line, TxState::kStart);
        [[fallthrough]];
      case TxState::kStart:
        line.tx_check = check_start(line);
        line.tx_flags |= kFlagInFrame;
        set_tx(line, TxState::kSoh);
        return kDle;
      case TxState::kSoh:
        set_tx(line, TxState::kSequence);
        return kSoh;
      case TxState::kSequence:
        include_tx(line, line.sequence);
        line.tx_pos = 0;
        set_tx(line, TxState::kRoute);
        return line.sequence;
      case TxState::kRoute: {
        const auto& route = line.tx_buffer->address;
        if (line.tx_pos < 16 && route[line.tx_pos] != 0xFF) {
          const std::uint8_t c = route[line.tx_pos++];
          include_tx(line, c);
          return c;
        }
        include_tx(line, kDle);
        line.tx_flags |= kFlagInFrame;
        set_tx(line, TxState::kStx);
        return kDle;
      }
      case TxState::kStx:
        include_tx(line, kStx);
        line.tx_pos = 0;
        set_tx(line, TxState::kData);
        return kStx;
      case TxState::kData:
        if (line.tx_pos < std::min<std::size_t>(line.tx_buffer->length, kDataAreaSize)) {
          const std::uint8_t c = line.tx_buffer->data[line.tx_pos++];
          include_tx(line, c);
          if (c == kDle) {
            line.tx_flags |= kFlagDle;
            include_tx(line, kDle);
          }
          return c;
        }
        include_tx(line, kDle);
        line.tx_flags |= kFlagInFrame;
        set_tx(line, TxState::kEtx);
        return kDle;
      case TxState::kEtx:
        include_tx(line, kEtx);
        line.tx_flags |= kFlagInFrame;
        set_tx(line, crc_mode(line) ? TxState::kCheckHigh : TxState::kCheckLow);
        return kEtx;
      case TxState::kCheckHigh:
        line.tx_flags |= kFlagInFrame;
        set_tx(line, TxState::kCheckLow);
        return line.tx_check >> 8;
      case TxState::kCheckLow:
        line.enquiry_count = kEnquiries;
        line.tx_count = kFillBytes;
        line.tx_chunk_end = true;
        set_tx(line, TxState::kWaitAck);
        return line.tx_check & 0xFF;
      case TxState::kWaitAck:
        if (line.tx_count > 0) {
          --line.tx_count;
          return kFill;
        }
        if (line.enquiry_count == 0) {
          drop_tx_frame(line);  // given up; go on with the next frame
          continue;
        }
        --line.enquiry_count;
        line.tx_flags |= kFlagEnq;
        line.tx_count = kFillBytes;
        return kDle;
    }
  }
}

// The last byte of a control sequence, which ends the sender's chunk.
unsigned control_end(SerialLine& line, std::uint8_t byte) {
  line.tx_chunk_end = true;
  return byte;
}

// A negative acknowledgement: resend the frame while resends are left.
void resend_or_drop(SerialLine& line) {
  if (tx_state(line) != TxState::kIdle) {
    if (line.resend_count > 0) {
      --line.resend_count;
      // The peer must see the restart's DLE SOH as a pair.  A doubled DLE
      // already begun is finished first (flag 0x01 stays).  When the last
      // byte out was the DLE of a DLE SOH, DLE STX or DLE ETX pair, another
      // DLE would pair with it, so that DLE starts the restart and SOH
      // follows it at once.
      const TxState s = tx_state(line);
      if ((line.tx_flags & kFlagInFrame) &&
          (s == TxState::kSoh || s == TxState::kStx || s == TxState::kEtx)) {
        line.tx_check = check_start(line);
        set_tx(line, TxState::kSoh);
      } else {
        line.tx_flags &= static_cast<std::uint16_t>(~kFlagInFrame);
        set_tx(line, TxState::kStart);
      }
    } else {
      drop_tx_frame(line);
    }
  }
  line.kick = true;
}

void answer(SerialLine& line, std::uint8_t control) {
  line.reply_control = control;
  line.tx_flags |= kFlagReply;
  line.kick = true;
}

void receive_error(SerialLine& line) {
  answer(line, kNak);
  line.pool->release(line.rx_buffer);
  line.rx_buffer = nullptr;
  set_rx(line, RxState::kIdle);
}

// The receive states for one byte; `after_dle` tells whether a DLE came
// before it.
void receive_state(SerialLine& line, std::uint8_t byte, bool after_dle) {
  switch (rx_state(line)) {
    case RxState::kIdle:
      if (!after_dle || byte != kSoh) return;
      line.rx_buffer = line.pool->take();
      if (line.rx_buffer == nullptr) {
        line.tx_flags |= kFlagSyn;
        line.kick = true;
        return;
      }
      line.rx_check = check_start(line);
      set_rx(line, RxState::kSequence);
      return;
    case RxState::kSequence:
      if (after_dle || (byte != kDc1 && byte != kDc2)) return receive_error(line);
      line.received_sequence = byte;
      include_rx(line, byte);
      line.rx_pos = 0;
      line.rx_room = 16;
      set_rx(line, RxState::kRoute);
      return;
    case RxState::kRoute:
      if (!after_dle) {
        if (line.rx_room == 0) return receive_error(line);
        line.rx_buffer->address[line.rx_pos++] = byte;
        --line.rx_room;
        include_rx(line, byte);
        return;
      }
      if (byte != kStx) return receive_error(line);
      include_rx(line, kDle);
      include_rx(line, kStx);
      line.rx_buffer->address[line.rx_pos] = 0xFF;
      line.rx_buffer->address[line.rx_pos + 1] = 0xFF;
      line.rx_pos = 0;
      line.rx_room = kDataAreaSize;
      set_rx(line, RxState::kData);
      return;
    case RxState::kData:
      if (after_dle && byte == kEtx) {
        include_rx(line, kDle);
        include_rx(line, kEtx);
        line.rx_flags |= 0x02;
        set_rx(line, crc_mode(line) ? RxState::kCheckHigh : RxState::kCheckLow);
        return;
      }
      if (line.rx_room == 0 || (after_dle && byte != kDle)) return receive_error(line);
      line.rx_buffer->data[line.rx_pos++] = byte;
      --line.rx_room;
      include_rx(line, byte);
      if (after_dle) include_rx(line, kDle);
      return;
    case RxState::kCheckHigh:
      if (byte != (line.rx_check >> 8)) return receive_error(line);
      line.rx_flags |= 0x02;
      set_rx(line, RxState::kCheckLow);
      return;
    case RxState::kCheckLow: {
      if (byte != (line.rx_check & 0xFF)) return receive_error(line);
      LinkBuffer* frame = line.rx_buffer;
      line.rx_buffer = nullptr;
      frame->length = line.rx_pos;
      if (line.module_end && tx_state(line) == TxState::kWaitAck) drop_tx_frame(line);
      if (line.expected_transaction < 0 || frame->data[1] == line.expected_transaction) {
        line.receive_queue.push(frame);
      } else {
        line.pool->release(frame);
      }
      answer(line, line.received_sequence);
      set_rx(line, RxState::kIdle);
      return;
    }
  }
}

bool is_hex(std::uint8_t c) {
  c &= 0x7F;
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Steps 1 to 4 of a request: drain, take a buffer, fill it, send it.
// Returns the transaction byte the reply must carry, or -1 (error text set).
int send_request(LinkHandle& h, bool write, int first, int count, const std::uint16_t* words) {
  while (LinkBuffer* stale = WaitForFrame(&h, 0)) ReleaseBuffer(h, stale);
  LinkBuffer* b = TakeBuffer(h);
  if (b == nullptr) {
    set_error(h, "Buffer shortage, try again");
    FlushLinkQueues(&h);
    return -1;
  }
  const auto t = static_cast<std::uint8_t>(h.transaction_counter++);
  const std::size_t n =
      write ? symax_write_request(b->data.data(), h.extended_format, t, first,
                                  std::span<const std::uint16_t>(words, static_cast<std::size_t>(count)))
            : symax_read_request(b->data.data(), h.extended_format, t, first, count);
  b->length = static_cast<std::uint16_t>(n);
  if (h.net_to_net) h.route.drops[1] |= 0x8000;
  symax_route_characters(h.route, b->address);
  const int expected = h.extended_format ? (t & 0x3F) : t;
  {
    std::lock_guard<std::mutex> g(h.lock);
    h.line.protocol_mode = 1;
    h.line.awaiting_reply = true;
    h.line.expected_transaction = expected;
  }
  SendFrame(&h, b);
  return expected;
}

void end_request(LinkHandle& h, LinkBuffer* reply) {
  std::lock_guard<std::mutex> g(h.lock);
  h.pool.release(reply);
  h.line.awaiting_reply = false;
}

// True when a read reply can answer a request for `count` words: it holds
// at least that many (a device status has none).  Its route and
// transaction byte are checked with the rest of the reply; nothing else is
// looked at, as the module may fill the other bytes as it likes.  A shorter
// reply answers some other request, one an earlier run gave up on, that
// happens to carry the same transaction byte.
bool read_reply_matches(const LinkBuffer& reply, int count) {
  const std::size_t words = 2 * static_cast<std::size_t>(count);
  switch (reply.data[0]) {
    case kReplyRead:
      return reply.length >= 4 + words;
    case kReplyExtendedRead:
      return reply.data[4] != 0 || reply.length >= 7 + words;
    default:
      return true;
  }
}

// The reply to the request just sent: frames that answer another request
// are dropped and the wait goes on for what is left of the reply timeout.
LinkBuffer* wait_for_read_reply(LinkHandle& h, int count) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  for (;;) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() / 10;
    LinkBuffer* reply = WaitForFrame(&h, std::max<int>(0, h.reply_timeout - static_cast<int>(elapsed)));
    if (reply == nullptr || read_reply_matches(*reply, count)) return reply;
    ReleaseBuffer(h, reply);
  }
}

int symax_read(LinkHandle& h, int first, int count, std::uint16_t* words) {
  const int t = send_request(h, false, first, count, nullptr);
  if (t < 0) return 0;
  set_error(h, "Read reply timeout");
  LinkBuffer* reply = wait_for_read_reply(h, count);
  int result = 0;
  if (reply != nullptr) {
    const SymaxOutcome o = symax_read_reply(*reply, t, count, words);
    if (o.count == 0) set_error(h, "%s", o.error.c_str());
    result = o.count;
  }
  end_request(h, reply);
  return result;
}

int symax_write(LinkHandle& h, int first, int count, const std::uint16_t* words) {
  const int t = send_request(h, true, first, count, words);
  if (t < 0) return 0;
  set_error(h, "Write reply timeout");
  LinkBuffer* reply = WaitForFrame(&h, h.reply_timeout);
  int result = 0;
  if (reply != nullptr) {
    const SymaxOutcome o = symax_write_reply(*reply, t, count);
    if (o.count == 0) set_error(h, "%s", o.error.c_str());
    result = o.count;
  }
  end_request(h, reply);
  return result;
}

}  // namespace

unsigned symax_transmit_byte(SerialLine& line) {
  std::uint16_t& f = line.tx_flags;
  if (f & kFlagInFrame) {
    f &= static_cast<std::uint16_t>(~kFlagInFrame);
    return frame_step(line);
  }
  auto take = [&f](std::uint16_t flag) {
    if ((f & flag) == 0) return false;
    f &= static_cast<std::uint16_t>(~flag);
    return true;
  };
  // The second byte of a control sequence ends the chunk: the far end acts
  // on it as soon as it has it.
  if (take(kFlagEnq)) return control_end(line, kEnq);
  if (take(kFlagDle)) return kDle;
  if (take(kFlagReplyChar)) return control_end(line, line.reply_control);
  if (take(kFlagSynChar)) return control_end(line, kSyn);
  if (take(kFlagReply)) {
    f |= kFlagReplyChar;
    return kDle;
  }
  if (take(kFlagSyn)) {
    f |= kFlagSynChar;
    return kDle;
  }
  return frame_step(line);
}

void symax_receive_byte(SerialLine& line, std::uint8_t byte) {
  bool after_dle = false;
  if (line.rx_flags & 0x01) {
    line.rx_flags &= static_cast<std::uint8_t>(~0x01);
    switch (byte) {
      case kSyn:
        line.resend_count = kResends;
        [[fallthrough]];
      case kDc1:
      case kDc2:
        if (tx_state(line) == TxState::kWaitAck) {
          if (byte == line.sequence) {
            drop_tx_frame(line);  // acknowledged: the frame is done
            line.sequence = line.sequence == kDc1 ? kDc2 : kDc1;
            line.kick = true;
          } else {
            resend_or_drop(line);
          }
        }
        return;
      case kNak:
        resend_or_drop(line);
        return;
      case kEnq:
        line.tx_flags |= kFlagReply;
        line.kick = true;
        return;
      case kSoh:
        if (line.rx_buffer != nullptr) {
          line.pool->release(line.rx_buffer);
          line.rx_buffer = nullptr;
        }
        set_rx(line, RxState::kIdle);
        after_dle = true;
        break;
      default:
        after_dle = true;
        break;
    }
  } else if (line.rx_flags & 0x02) {
    line.rx_flags &= static_cast<std::uint8_t>(~0x02);  // a block check byte, taken literally
  } else if (byte == kDle) {
    line.rx_flags |= 0x01;
    return;
  }
  receive_state(line, byte, after_dle);
}

const FramingOps kSymaxFraming = {symax_receive_byte, symax_transmit_byte, nullptr};

namespace {

LinkHandle* open_with_options(const LinkOptions& o, int net_to_net) {
  LinkHandle* h = OpenSymax(o.port.c_str(), net_to_net, o.route);
  if (h != nullptr) SetSymaxOptions(h, o.crc, o.extended);
  return h;
}

LinkHandle* open_symax(const LinkOptions& o) { return open_with_options(o, 0); }
LinkHandle* open_net_to_net(const LinkOptions& o) { return open_with_options(o, 1); }

}  // namespace

const LinkOps kSymaxLinkOps = {"symax", kLinkSymax, open_symax, symax_read, symax_write, nullptr};
const LinkOps kNetToNetLinkOps = {"net-to-net", kLinkSymax,  open_net_to_net,
                                  symax_read,   symax_write, nullptr};

void symax_route_characters(const Route& route, std::array<std::uint8_t, kAddressAreaSize>& area) {
  std::size_t i = 0;
  for (std::size_t e = 0; e < std::min<std::size_t>(route.count, 8); ++e) {
    const std::uint16_t v = route.drops[e];
    std::uint8_t high = static_cast<std::uint8_t>(kHexDigits[(v >> 4) & 0xF]);
    if (v & 0x8000) high |= 0x80;
    area[i++] = high;
    area[i++] = static_cast<std::uint8_t>(kHexDigits[v & 0xF]);
  }
  area[i++] = 0xFF;
  area[i] = 0xFF;
}

bool symax_route_valid(const LinkBuffer& buffer) {
  const auto& a = buffer.address;
  std::size_t i = 0;
  while (i < 16 && a[i] != 0xFF) {
    if (!is_hex(a[i]) || !is_hex(a[i + 1])) return false;
    i += 2;
  }
  return a[i] == 0xFF;
}

std::size_t symax_read_request(std::uint8_t* d, bool extended, std::uint8_t t, int first, int count) {
  const auto a = static_cast<std::uint16_t>(2 * first - 2);
  const auto n = static_cast<std::uint8_t>(count - 1);
  if (extended) {
    const std::uint8_t req[] = {kExtendedRead,
                                static_cast<std::uint8_t>(t & 0x3F),
                                0,
                                0,
                                0,
                                static_cast<std::uint8_t>(a >> 8),
                                static_cast<std::uint8_t>(a),
                                0,
                                n};
    std::copy(std::begin(req), std::end(req), d);
    return sizeof req;
  }
  const std::uint8_t req[] = {kRead, t, static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a),
                              0,     n};
  std::copy(std::begin(req), std::end(req), d);
  return sizeof req;
}

std::size_t symax_write_request(std::uint8_t* d, bool extended, std::uint8_t t, int first,
                                std::span<const std::uint16_t> words) {
  const auto a = static_cast<std::uint16_t>(2 * first - 2);
  std::size_t n = 0;
  if (extended) {
    d[n++] = kExtendedWrite;
    d[n++] = t & 0x3F;
    d[n++] = 0;
  } else {
    d[n++] = kWrite;
    d[n++] = t;
  }
  d[n++] = static_cast<std::uint8_t>(a >> 8);
  d[n++] = static_cast<std::uint8_t>(a);
  for (std::uint16_t w : words) {
    d[n++] = static_cast<std::uint8_t>(w >> 8);
    d[n++] = static_cast<std::uint8_t>(w);
  }
  if (!extended) {
    d[n++] = 0xFF;
    d[n++] = 0xFF;
  }
  return n;
}

namespace {

void copy_words(const LinkBuffer& reply, std::size_t from, std::size_t n, std::uint16_t* words) {
  for (std::size_t i = 0; i < n; ++i) {
    words[i] = static_cast<std::uint16_t>(reply.data[from + 2 * i] << 8 | reply.data[from + 2 * i + 1]);
  }
}

// Copies the words of a read reply that start at `from`.  A reply that holds
// fewer words than asked for is a failure: the caller would take the missing
// words for data.
SymaxOutcome take_read_words(const LinkBuffer& reply, std::size_t from, int count, std::uint16_t* words) {
  const std::size_t held = reply.length > from ? (reply.length - from) / 2 : 0;
  if (held < static_cast<std::size_t>(count)) return {0, "Read reply too short", -1};
  copy_words(reply, from, static_cast<std::size_t>(count), words);
  return {count, "", -1};
}

SymaxOutcome device_error(std::uint8_t code) {
  char text[kErrorTextSize];
  std::snprintf(text, sizeof text, "(%u) %s", code, symax_error_text(code));
  return {0, text, code};
}

}  // namespace

SymaxOutcome symax_read_reply(const LinkBuffer& reply, int transaction, int count, std::uint16_t* words) {
  if (!symax_route_valid(reply)) return {0, "Bad Reply Route", -1};
  if (reply.data[1] != transaction) return {0, "Bad transnum on reply", -1};
  switch (reply.data[0]) {
    case kReplyRead:
      return take_read_words(reply, 4, count, words);
    case kReplyExtendedRead:
      if (reply.data[4] != 0) return device_error(reply.data[4]);
      return take_read_words(reply, 7, count, words);
    case kReplyError:
      return device_error(reply.data[2]);
    default: {
      char text[kErrorTextSize];
      std::snprintf(text, sizeof text, "Can't deal with Reply Opcode 0x%02X.", reply.data[0]);
      return {0, text, -1};
    }
  }
}

SymaxOutcome symax_write_reply(const LinkBuffer& reply, int transaction, int count) {
  if (!symax_route_valid(reply) || reply.data[1] != transaction) return {0, "Write reply invalid", -1};
  switch (reply.data[0]) {
    case kReplyWrite:
      return {count, "", -1};
    case kReplyExtendedWrite:
      if (reply.data[4] == 0) return {count, "", -1};
      return device_error(reply.data[4]);
    case kReplyError:
      return device_error(reply.data[2]);
    default:
      return {0, "Write reply invalid", -1};
  }
}

LinkHandle* OpenSymax(const char* port_name, int net_to_net, const Route& route) {
  LinkHandle* h = OpenSerialLink(port_name, net_to_net, route, 0, kSymaxLinkOps, kSymaxFraming, 1);
  // A reply the module sent to an earlier run, still on the line, must not
  // carry the transaction byte this run's first request expects: every run
  // starts at a number of its own.
  if (h != nullptr) {
    std::uint16_t start;
    try {
      start = static_cast<std::uint16_t>(std::random_device{}());
    } catch (const std::exception&) {
      start = static_cast<std::uint16_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    h->transaction_counter = start;
  }
  return h;
}

}  // namespace txl::link
