// The network statements: READ, WRITE and PRINT make the channel a Sy/Max
// master on a port; READ PROGRAM and WRITE PROGRAM copy registers within the
// module.
//
// How it works.  Each port has a Sy/Max line of the link layer (the same
// transmitter and receiver state machines, block checks and reply checks a
// link handle uses).  SREAD and SWRITE check their operands, queue a request
// frame on the port's line and give up the processor; the channel waits
// (State::kTransfer) while the scheduler hands the line's bytes to the port
// as fast as its line speed carries them (so the fill bytes and enquiries
// keep their timing) and feeds it what the port receives.  The reply or
// the timeout ends the wait, and the result goes into the channel's result
// register.  Operands that are out of range give a result without sending
// anything.
#include "emu/network.h"

#include <algorithm>

#include "emu/channel.h"
#include "emu/module.h"
#include "emu/ports.h"
#include "link/symax.h"

namespace txl::emu {
namespace {

using module_map::kProgramRegisters;
constexpr int kRemoteRegisters = module_map::kModuleRegisters;
constexpr int kMaxCount = module_map::kMaxBlock;
constexpr int kMaxDrops = 8;
constexpr std::uint64_t kReplyTicks = 100;  // one second, plus the wire time
constexpr int kNoTransaction = 0x100;       // no frame carries it: late replies are dropped
constexpr std::uint8_t kPrintOpcode = 0x40;

std::string route_text(const std::array<std::uint16_t, 9>& route) {
  std::string t = "(";
  for (std::size_t i = 1; i <= std::min<std::size_t>(route[0], route.size() - 1); ++i) {
    if (i > 1) t += ",";
    t += (route[i] & 0x8000) ? std::to_string(route[i] & 0x7FFF) + "*" : std::to_string(route[i]);
  }
  return t + ")";
}

// The operands of READ, WRITE, READ PROGRAM and WRITE PROGRAM, in d0..d3.
struct Operands {
  int port, local, remote, count;
};
Operands operands_of(const Cpu& cpu) {
  auto word = [&](int i) { return static_cast<int>(cpu.d(i) & 0xFFFF); };
  return {word(0), word(1), word(2), word(3)};
}

std::uint16_t check_port(int port, std::string& text) {
  if (port < 1 || port > kChannels) return text = "port not in 1..4", kNetBadPort;
  return kNetOk;
}

// kNetOk or the result that refuses the operands.
std::uint16_t check_operands(const Operands& o, std::string& text) {
  const auto [port, local, remote, count] = o;
  if (check_port(port, text) != kNetOk) return kNetBadPort;
  if (count < 1 || count > kMaxCount) return text = "register count not in 1..128", kNetBadCount;
  if (local < 1 || local + count - 1 > kProgramRegisters)
    return text = "local registers not in 1..2048", kNetBadLocal;
  if (remote < 1 || remote + count - 1 > kRemoteRegisters)
    return text = "remote registers not in 1..8192", kNetBadRemote;
  return kNetOk;
}

// Claims the port's line for a transfer whose operands gave `result`: its
// frame buffer, or null with `result` and `text` saying why not.
link::LinkBuffer* claim_line(NetworkPort& n, std::uint16_t& result, std::string& text) {
  if (result != kNetOk) return nullptr;
  if (n.channel != 0) {
    result = kNetPortBusy;
    text = "the port is busy with another channel's transfer";
    return nullptr;
  }
  link::LinkBuffer* frame = n.pool.take();
  if (frame == nullptr) {
    result = kNetPortBusy;
    text = "no free frame buffer";
  }
  return frame;
}

// The result of a transfer the reply to which is `o`.
std::uint16_t reply_result(const link::SymaxOutcome& o) {
  if (o.count > 0) return kNetOk;
  if (o.device_code < 0) return kNetBadReply;
  return static_cast<std::uint16_t>(kNetDevice + o.device_code);
}

// Gives `frame` the route's address characters.
void address_frame(const std::array<std::uint16_t, 9>& route, link::LinkBuffer& frame) {
  link::Route r;
  r.count = route[0];
  std::copy(route.begin() + 1, route.end(), r.drops.begin());
  link::symax_route_characters(r, frame.address);
}

// The tick by which a transfer of `wire_bytes` at the port's line speed
// must have ended.
std::uint64_t transfer_ticks(std::uint64_t wire_bytes, const PortSettings& s) {
  return kReplyTicks + wire_bytes * s.bits_per_char() * 100 / std::max(50u, s.baud) + 1;
}

}  // namespace

void NetworkPort::clear_transfer() {
  channel = 0;
  kind = Kind::kNone;
  line.awaiting_reply = false;
  line.expected_transaction = kNoTransaction;
}

bool NetworkPort::busy() const {
  return channel != 0 || line.tx_state != 0 || (line.tx_flags & ~link::symax::kFlagCrc) != 0 ||
         !line.transmit_queue.empty();
}

void Module::net_result(int channel, std::uint16_t result, const std::string& what, const std::string& text) {
  host_.write_register(network_result_register(channel), result);
  host_.note("channel " + std::to_string(channel) + " " + what + ": " +
             (result == kNetOk ? std::string("done") : std::to_string(result) + " " + text));
}

// The route buffer at ROUTE(a5): the drop count, then the drops.  A drop is
// 0..255; bit 15 set sends it with the Net-to-Net mark.
bool Module::route_of(std::uint32_t a5, std::array<std::uint16_t, 9>& route, std::string& text) {
  route.fill(0);
  if (!cpu_->read16(a5 + kA5Route, route[0])) {
    raise(Fault::kGuardPage);
    return false;
  }
  if (route[0] > kMaxDrops) {
    text = "more than 8 drops in the route";
    return false;
  }
  for (std::size_t i = 1; i <= std::min<std::size_t>(route[0], route.size() - 1); ++i) {
    if (!cpu_->read16(a5 + kA5Route + 2 * i, route[i])) {
      raise(Fault::kGuardPage);
      return false;
    }
    if ((route[i] & 0x7FFF) > 255) {
      text = "drop " + std::to_string(route[i]) + " not in 0..255";
      return false;
    }
  }
  return true;
}

NetworkPort& Module::network_port(int port) {
  return *network_[static_cast<std::size_t>(port >= 1 && port <= kChannels ? port - 1 : 0)];
}

void Module::sy_max_transfer(bool write) {
  Channel& c = *run_.channel;
  const Operands operands = operands_of(*cpu_);
  const auto [port, local, remote, count] = operands;
  std::array<std::uint16_t, 9> route{};
  std::string text;
  const bool route_ok = route_of(c.a5(), route, text);
  if (run_.reason == kReasonFault) return;
  const std::string what = std::string(write ? "WRITE " : "READ ") + std::to_string(port) + " " +
                           route_text(route) + " " + std::to_string(local) + ", " + std::to_string(remote) +
                           ", " + std::to_string(count);
  std::uint16_t result = check_operands(operands, text);
  if (result == kNetOk && !route_ok) result = kNetBadRoute;
  NetworkPort& n = network_port(port);
  link::LinkBuffer* frame = claim_line(n, result, text);
  if (result != kNetOk) return net_result(c.number, result, what, text);

  const auto t = static_cast<std::uint8_t>(n.transaction_counter++);
  if (write) {
    std::vector<std::uint16_t> words(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) words[static_cast<std::size_t>(i)] = get_register(local + i);
    frame->length =
        static_cast<std::uint16_t>(link::symax_write_request(frame->data.data(), false, t, remote, words));
  } else {
    frame->length =
        static_cast<std::uint16_t>(link::symax_read_request(frame->data.data(), false, t, remote, count));
  }
  address_frame(route, *frame);
  n.pool.release_all(n.line.receive_queue);
  n.line.expected_transaction = t;
  n.line.awaiting_reply = true;
  n.line.transmit_queue.push(frame);
  n.channel = c.number;
  n.kind = write ? NetworkPort::Kind::kWrite : NetworkPort::Kind::kRead;
  n.local = local;
  n.count = count;
  PortSettings s = port_state(port).settings;
  const std::uint64_t wire_bytes = 2 * (static_cast<std::uint64_t>(frame->length) + 2 * count + 20) + 40;
  n.deadline = now_ticks() + transfer_ticks(wire_bytes, s);
  ports_->set_network(port, true);
  host_.note("channel " + std::to_string(c.number) + " " + what + " sent");
  give_up(kReasonTransfer);
}

void Module::sy_max_print() {
  Channel& c = *run_.channel;
  const auto port = static_cast<int>(cpu_->d(0) & 0xFFFF);
  const std::uint32_t length = cpu_->d(1);
  std::array<std::uint16_t, 9> route{};
  std::string text;
  const bool route_ok = route_of(c.a5(), route, text);
  if (run_.reason == kReasonFault) return;
  const std::string what = "PRINT " + std::to_string(port) + " " + route_text(route);
  std::uint16_t result = check_port(port, text);
  if (result == kNetOk && length > 255) {
    result = kNetBadLength;
    text = "message longer than 255 bytes";
  } else if (result == kNetOk && !route_ok) {
    result = kNetBadRoute;
  }
  NetworkPort& n = network_port(port);
  link::LinkBuffer* frame = claim_line(n, result, text);
  if (result != kNetOk) return net_result(c.number, result, what, text);
  std::uint32_t buffer = 0;
  if (!cpu_->read32(c.a5() + kA5Output, buffer) ||
      !cpu_->read(buffer, std::span(frame->data.data() + 2, length))) {
    n.pool.release(frame);
    return raise(Fault::kGuardPage);
  }
  frame->data[0] = kPrintOpcode;
  frame->data[1] = static_cast<std::uint8_t>(n.transaction_counter++);
  frame->length = static_cast<std::uint16_t>(length + 2);
  address_frame(route, *frame);
  // The frame is delivered when the line acknowledges it: it leaves the
  // transmitter with the sequence character switched.  Replies are not
  // awaited.
  n.line.expected_transaction = kNoTransaction;
  n.line.awaiting_reply = false;
  n.sequence = 0;
  n.print_frame = frame;
  n.line.transmit_queue.push(frame);
  n.channel = c.number;
  n.kind = NetworkPort::Kind::kPrint;
  PortSettings s = port_state(port).settings;
  // The transmitter gives up after 8 resends or 32 enquiries of 10 fill bytes.
  const std::uint64_t wire_bytes = 9 * (2 * static_cast<std::uint64_t>(length) + 60) + 32 * 12;
  n.deadline = now_ticks() + transfer_ticks(wire_bytes, s);
  ports_->set_network(port, true);
  give_up(kReasonTransfer);
}

void Module::program_transfer(bool write) {
  Channel& c = *run_.channel;
  const Operands operands = operands_of(*cpu_);
  const auto [port, local, remote, count] = operands;
  const std::string what = std::string(write ? "WRITE PROGRAM " : "READ PROGRAM ") + std::to_string(port) +
                           " " + std::to_string(local) + ", " + std::to_string(remote) + ", " +
                           std::to_string(count);
  std::string text;
  const std::uint16_t result = check_operands(operands, text);
  if (result == kNetOk) {
    // Read all first, so that overlapping blocks copy as a block.
    std::vector<std::uint16_t> words(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
      words[static_cast<std::size_t>(i)] = write ? get_register(local + i) : host_.read_register(remote + i);
    for (int i = 0; i < count; ++i) {
      if (write) {
        host_.write_register(remote + i, words[static_cast<std::size_t>(i)]);
      } else {
        host_.write_register(local + i, words[static_cast<std::size_t>(i)]);
      }
    }
  }
  net_result(c.number, result, what, text);
  if (commands_.pending()) give_up(kReasonCommand);  // a write to register 1 started or stopped a channel
}

void Module::end_transfer(NetworkPort& n, int port, std::uint16_t result, const std::string& text) {
  const int channel = n.channel;
  const char* kinds[] = {"", "READ", "WRITE", "PRINT"};
  const std::string what = std::string(kinds[static_cast<int>(n.kind)]) + " on port " + std::to_string(port);
  n.clear_transfer();
  ports_->set_network(port, false);
  Channel& c = this->channel(channel);
  if (c.state == Channel::State::kTransfer) c.state = Channel::State::kReady;
  net_result(channel, result, what, text);
  for (auto& other : channels_)
    if (other->state == Channel::State::kWaiting) check_events(*other);
}

bool Module::network_input(int port, std::span<const std::uint8_t> bytes) {
  NetworkPort& n = *network_[static_cast<std::size_t>(port - 1)];
  // The line's while a transfer runs, while it still sends (the peer's
  // acknowledgement of the last frame is due) and while a frame comes in.
  if (!n.busy() && n.line.rx_state == 0 && n.line.rx_flags == 0) return false;
  for (std::uint8_t b : bytes) link::symax_receive_byte(n.line, b);
  while (link::LinkBuffer* frame = n.line.receive_queue.pop()) {
    if (n.kind == NetworkPort::Kind::kRead) {
      std::vector<std::uint16_t> words(static_cast<std::size_t>(n.count));
      const link::SymaxOutcome o =
          link::symax_read_reply(*frame, n.line.expected_transaction, n.count, words.data());
      if (o.count > 0) {
        for (int i = 0; i < n.count; ++i)
          host_.write_register(n.local + i, words[static_cast<std::size_t>(i)]);
      }
      end_transfer(n, port, reply_result(o), o.error);
    } else if (n.kind == NetworkPort::Kind::kWrite) {
      const link::SymaxOutcome o = link::symax_write_reply(*frame, n.line.expected_transaction, n.count);
      end_transfer(n, port, reply_result(o), o.error);
    }
    n.pool.release(frame);
  }
  return true;
}

void Module::network_cancel(int channel) {
  for (int p = 1; p <= kChannels; ++p) {
    NetworkPort& n = *network_[static_cast<std::size_t>(p - 1)];
    if (n.channel != channel) continue;
    n.clear_transfer();
    ports_->set_network(p, false);
  }
}

std::uint64_t Module::network_deadline() const {
  for (const auto& n : network_)
    if (n->busy()) return now_ticks() + 1;
  return ~0ull;
}

void Module::network_poll() {
  const std::uint64_t now = now_ticks();
  for (int p = 1; p <= kChannels; ++p) {
    NetworkPort& n = *network_[static_cast<std::size_t>(p - 1)];
    if (n.kind == NetworkPort::Kind::kPrint && n.line.tx_state == 0 && n.line.transmit_queue.empty()) {
      const bool acknowledged = n.sequence != 0 && n.line.sequence != n.sequence;
      end_transfer(n, p, acknowledged ? kNetOk : kNetTimeout, "Print not acknowledged");
    } else if (n.channel != 0 && now >= n.deadline) {
      end_transfer(n, p, kNetTimeout,
                   n.kind == NetworkPort::Kind::kRead    ? "Read reply timeout"
                   : n.kind == NetworkPort::Kind::kWrite ? "Write reply timeout"
                                                         : "Print not acknowledged");
    }
    if (!n.busy()) {
      n.paced_tick = now;
      n.credit = 0;
      continue;
    }
    const PortSettings s = port_state(p).settings;
    const double per_tick = static_cast<double>(s.baud) / s.bits_per_char() / 100.0;
    n.credit = std::min(n.credit + static_cast<double>(now - n.paced_tick) * per_tick, 3 * per_tick + 1);
    n.paced_tick = now;
    std::vector<std::uint8_t> out;
    while (n.credit >= 1) {
      const unsigned b = link::symax_transmit_byte(n.line);
      // The sequence character a print frame goes out with.
      if (n.kind == NetworkPort::Kind::kPrint && n.sequence == 0 && n.line.tx_buffer == n.print_frame)
        n.sequence = n.line.sequence;
      if (b >= 256) {
        n.credit = 0;
        break;
      }
      out.push_back(static_cast<std::uint8_t>(b));
      n.credit -= 1;
      // An enquiry ends the tick's bytes: the answer may be on its way, and
      // the peer answers every enquiry with its last acknowledgement, so
      // further enquiries made before that answer is read would come back
      // as stale acknowledgements while the next frame waits for its own,
      // and count as NAKs there.
      if (b == link::symax::kEnq && out.size() >= 2 && out[out.size() - 2] == link::symax::kDle &&
          static_cast<link::symax::TxState>(n.line.tx_state) == link::symax::TxState::kWaitAck) {
        n.credit = 0;
        break;
      }
    }
    if (!out.empty()) send_on_port(p, out);
  }
}

}  // namespace txl::emu
