// The Modbus TCP front end: a server on 127.0.0.1 (--tcp-port, 0 for any
// free port, 502 when not given) answering every client that connects, one
// after the other or side by side.  The same server runs beside a serial
// front end with --also-tcp (modbus_tcp_server.h).
//
// Principles of operation.  One loop in poll on the stop event, the
// listening socket and the clients.  Each client's input is cut into frames
// by the header's length field; every whole frame is answered from the
// register store in the order it came, and replies queue on the client's
// output until the socket takes them.  A frame that cannot be Modbus (a
// protocol identifier other than 0, a length below 2 or beyond the longest
// request) ends that client's connection, as it leaves no way to find the
// next frame.  A request for another unit gets no reply (--address), but
// unit 255 is always answered; with --silent nothing is ever sent.
//
// No client can hold more than its share.  While a client's unsent replies
// pass kOutputHighWater its input is not read (TCP then holds the client's
// further requests back), and a client that has taken none of its replies
// for kStallLimit is closed: one that never reads costs a bounded queue.
// There are kMaxClients slots; when they are all taken and another client
// is waiting to connect, the client that has gone longest without
// completing a request, once that is kIdleSlotLimit, is closed to make room
// (idle or half-sent connections cannot lock the others out).
//
// --faults act on the replies, since TCP itself loses nothing: the
// fractions are drawn per reply byte as on a serial line, but a reply with
// a dropped byte is lost as a whole and a reply with a delayed byte is held
// for delay-ms as a whole, so the stream stays in frames.  A corrupted byte
// is sent corrupted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "link/modbus.h"
#include "platform/socket.h"
#include "platform/waiter.h"
#include "sim/faults.h"
#include "sim/modbus_slave.h"
#include "sim/modbus_tcp_server.h"

namespace txl::sim {
namespace {

using link::modbus::kTcpHeaderSize;
using link::modbus::kTcpMaxFrame;

constexpr std::size_t kMaxClients = 16;
constexpr std::uint16_t kDefaultPort = 502;
constexpr std::size_t kOutputHighWater = 64 * 1024;
// Unit 255: "this server", the unit a TCP client sends when the server has
// no units behind it (the default of libmodbus).
constexpr std::uint8_t kAnyUnit = 255;

using Clock = std::chrono::steady_clock;

constexpr auto kStallLimit = std::chrono::seconds(3);
constexpr auto kIdleSlotLimit = std::chrono::seconds(3);

struct HeldReply {
  Clock::time_point due;
  std::vector<std::uint8_t> bytes;
};

struct Client {
  platform::Socket socket;
  Clock::time_point last_request;  // connected, or the last request completed
  Clock::time_point last_sent;     // the output was last empty or taken from
  std::vector<std::uint8_t> in;
  std::vector<std::uint8_t> out;
  std::vector<HeldReply> held;  // delayed replies, in the order they were made

  std::size_t queued() const {
    std::size_t n = out.size();
    for (const HeldReply& h : held) n += h.bytes.size();
    return n;
  }
};

// Queues a reply for sending, after the faults have had their say.
void queue_reply(SimContext& ctx, Faults& faults, Client& c, std::vector<std::uint8_t> reply) {
  bool dropped = false, delayed = false;
  for (std::uint8_t& b : reply) {
    switch (faults.next(b)) {
      case FaultAction::kDrop:
        dropped = true;
        break;
      case FaultAction::kDelay:
        delayed = true;
        break;
      case FaultAction::kCorrupt:
      case FaultAction::kPass:
        break;
    }
  }
  if (dropped) {
    ctx.log.note("tcp: reply dropped");
  } else if (delayed || !c.held.empty()) {  // a later reply never overtakes a held one
    const auto hold = std::chrono::milliseconds(delayed ? faults.spec().delay_ms : 0);
    const Clock::time_point after = c.held.empty() ? Clock::now() : c.held.back().due;
    c.held.push_back({std::max(after, Clock::now() + hold), std::move(reply)});
  } else {
    c.out.insert(c.out.end(), reply.begin(), reply.end());
  }
}

// Moves the held replies that are due to the output.
void release_due(Client& c, Clock::time_point now) {
  std::size_t n = 0;
  while (n < c.held.size() && c.held[n].due <= now) {
    c.out.insert(c.out.end(), c.held[n].bytes.begin(), c.held[n].bytes.end());
    ++n;
  }
  c.held.erase(c.held.begin(), c.held.begin() + static_cast<std::ptrdiff_t>(n));
}

// Answers the whole frames at the front of the client's input; false when
// the input is not Modbus and the connection must end.
bool serve_frames(SimContext& ctx, Faults& faults, Client& c) {
  while (c.in.size() >= kTcpHeaderSize) {
    const std::size_t rest = static_cast<std::size_t>(c.in[4] << 8 | c.in[5]);
    if (c.in[2] != 0 || c.in[3] != 0 || rest < 2 || kTcpHeaderSize + rest > kTcpMaxFrame) {
      ctx.log.note("tcp: not a Modbus frame, connection ended");
      return false;
    }
    if (c.in.size() < kTcpHeaderSize + rest) break;
    const std::span<const std::uint8_t> frame(c.in.data(), kTcpHeaderSize + rest);
    ctx.log.bytes("tcp request", frame);
    const std::uint8_t unit = frame[6];
    if ((unit == kAnyUnit || modbus_address_answered(ctx, unit)) && !ctx.options.silent) {
      std::uint8_t reply[kTcpHeaderSize + 1 + kModbusReplyRoom];
      const std::size_t n =
          serve_modbus_pdu(ctx, frame.subspan(kTcpHeaderSize + 1), reply + kTcpHeaderSize + 1);
      reply[0] = frame[0];
      reply[1] = frame[1];
      reply[2] = 0;
      reply[3] = 0;
      reply[4] = static_cast<std::uint8_t>((n + 1) >> 8);
      reply[5] = static_cast<std::uint8_t>(n + 1);
      reply[6] = unit;
      ctx.log.bytes("tcp reply", std::span<const std::uint8_t>(reply, kTcpHeaderSize + 1 + n));
      queue_reply(ctx, faults, c, std::vector<std::uint8_t>(reply, reply + kTcpHeaderSize + 1 + n));
    }
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(frame.size()));
    c.last_request = Clock::now();
  }
  return true;
}

// Reads what the client sent and answers it, until its replies pass the
// high-water mark; false when it is gone.
bool take_input(SimContext& ctx, Faults& faults, Client& c) {
  std::uint8_t buf[1024];
  while (c.queued() < kOutputHighWater) {
    const long n = platform::socket_recv(c.socket, buf, sizeof buf);
    if (n == -platform::kSocketWouldBlock) return true;
    if (n <= 0) return false;
    c.in.insert(c.in.end(), buf, buf + n);
    if (!serve_frames(ctx, faults, c)) return false;
  }
  return true;
}

// Sends what the socket takes; false when the client is gone or has taken
// nothing for kStallLimit.
bool send_output(SimContext& ctx, Client& c, Clock::time_point now) {
  while (!c.out.empty()) {
    const long n = platform::socket_send(c.socket, c.out.data(), c.out.size());
    if (n == -platform::kSocketWouldBlock) break;
    if (n <= 0) return false;
    c.out.erase(c.out.begin(), c.out.begin() + n);
    c.last_sent = now;
  }
  if (c.out.empty()) {
    c.last_sent = now;
  } else if (now - c.last_sent >= kStallLimit) {
    ctx.log.note("tcp: client takes no replies, connection ended");
    return false;
  }
  return true;
}

// The client that has gone longest without completing a request.
std::size_t idlest(const std::vector<Client>& clients) {
  std::size_t k = 0;
  for (std::size_t i = 1; i < clients.size(); ++i) {
    if (clients[i].last_request < clients[k].last_request) k = i;
  }
  return k;
}

}  // namespace

bool listen_modbus_tcp(SimContext& ctx, int port, platform::Socket& listener, std::string& where) {
  std::uint16_t bound = 0;
  if (const int e = platform::socket_listen_loopback(static_cast<std::uint16_t>(port), listener, bound);
      e != 0) {
    std::fprintf(stderr, "txlsim: cannot listen on 127.0.0.1:%d: %s\n", port,
                 platform::socket_error_message(e).c_str());
    return false;
  }
  where = "127.0.0.1:" + std::to_string(bound);
  ctx.log.note("serving tcp on " + where);
  return true;
}

void serve_modbus_tcp(SimContext& ctx, platform::Socket listener) {
  Faults faults(ctx.options.faults);
  std::vector<Client> clients;
  platform::Waiter waiter;
  while (!ctx.stop_requested()) {
    // With every slot taken, a waiting client is looked at only once the
    // idlest slot may be given up.
    const bool full = clients.size() >= kMaxClients;
    const auto evict_at =
        full ? clients[idlest(clients)].last_request + kIdleSlotLimit : Clock::time_point::min();
    const bool listen = !full || Clock::now() >= evict_at;
    waiter.clear();
    waiter.add(ctx.stop_event);
    const std::size_t incoming = waiter.add(listener, listen, false);
    auto wake_at = listen ? Clock::time_point::max() : evict_at;
    for (const Client& c : clients) {
      waiter.add(c.socket, c.queued() < kOutputHighWater, !c.out.empty());
      if (!c.held.empty()) wake_at = std::min(wake_at, c.held.front().due);
      if (!c.out.empty()) wake_at = std::min(wake_at, c.last_sent + kStallLimit);
    }
    std::chrono::nanoseconds timeout(-1);
    if (wake_at != Clock::time_point::max())
      timeout = std::max<std::chrono::nanoseconds>(
          std::chrono::nanoseconds(0), std::chrono::ceil<std::chrono::milliseconds>(wake_at - Clock::now()));
    waiter.wait(timeout);  // a timeout or a signal too: the loop looks at the clock and the stop event
    const auto now = Clock::now();
    for (std::size_t i = clients.size(); i-- > 0;) {
      Client& c = clients[i];
      bool alive = true;
      const platform::Readiness r = waiter.ready(incoming + 1 + i);
      if (r.readable || r.hangup) alive = take_input(ctx, faults, c);
      release_due(c, now);
      if (alive) alive = send_output(ctx, c, now);
      if (!alive) {
        platform::socket_close(c.socket);
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    if (waiter.ready(incoming).readable || waiter.ready(incoming).hangup) {
      if (clients.size() >= kMaxClients) {
        const std::size_t k = idlest(clients);
        if (now - clients[k].last_request >= kIdleSlotLimit) {
          ctx.log.note("tcp: idle connection ended for a waiting client");
          platform::socket_close(clients[k].socket);
          clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(k));
        }
      }
      if (clients.size() < kMaxClients) {
        const platform::Socket accepted = platform::socket_accept(listener);
        if (accepted.valid()) clients.push_back(Client{accepted, now, now, {}, {}, {}});
      }
    }
  }
  for (Client& c : clients) platform::socket_close(c.socket);
  platform::socket_close(listener);
}

namespace {

int run_tcp(SimContext& ctx) {
  platform::Socket listener;
  std::string where;
  if (!listen_modbus_tcp(ctx, ctx.options.tcp_port < 0 ? kDefaultPort : ctx.options.tcp_port, listener,
                         where))
    return 1;
  ctx.announce(where);
  serve_modbus_tcp(ctx, listener);
  return 0;
}

}  // namespace

extern const FrontEnd kModbusTcpFrontEnd;
const FrontEnd kModbusTcpFrontEnd = {"tcp", run_tcp};

}  // namespace txl::sim
