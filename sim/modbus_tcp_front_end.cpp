// The Modbus TCP front end: a server on 127.0.0.1 (--tcp-port, 0 for any
// free port, 502 when not given) answering every client that connects, one
// after the other or side by side.
//
// Principles of operation.  One loop in poll on the stop event, the
// listening socket and the clients.  Each client's input is cut into frames
// by the header's length field; every whole frame is answered from the
// register store in the order it came, and replies queue on the client's
// output until the socket takes them.  A frame that cannot be Modbus (a
// protocol identifier other than 0, a length below 2 or beyond the longest
// request) ends that client's connection, as it leaves no way to find the
// next frame.  A request for another unit gets no reply (--address); with
// --silent nothing is ever sent.
#include <poll.h>

#include <cstdio>
#include <string>
#include <vector>

#include "link/modbus.h"
#include "platform/socket.h"
#include "sim/modbus_slave.h"

namespace txl::sim {
namespace {

using link::modbus::kTcpHeaderSize;
using link::modbus::kTcpMaxFrame;

constexpr std::size_t kMaxClients = 16;
constexpr std::uint16_t kDefaultPort = 502;

struct Client {
  int fd = -1;
  std::vector<std::uint8_t> in;
  std::vector<std::uint8_t> out;
};

// Answers the whole frames at the front of the client's input; false when
// the input is not Modbus and the connection must end.
bool serve_frames(SimContext& ctx, Client& c) {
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
    if (modbus_address_answered(ctx, unit) && !ctx.options.silent) {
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
      c.out.insert(c.out.end(), reply, reply + kTcpHeaderSize + 1 + n);
    }
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(frame.size()));
  }
  return true;
}

// Reads what the client sent and answers it; false when it is gone.
bool take_input(SimContext& ctx, Client& c) {
  std::uint8_t buf[1024];
  for (;;) {
    const long n = platform::socket_recv(c.fd, buf, sizeof buf);
    if (n == -platform::kSocketWouldBlock) return serve_frames(ctx, c);
    if (n <= 0) return false;
    c.in.insert(c.in.end(), buf, buf + n);
    if (!serve_frames(ctx, c)) return false;
  }
}

bool send_output(Client& c) {
  while (!c.out.empty()) {
    const long n = platform::socket_send(c.fd, c.out.data(), c.out.size());
    if (n == -platform::kSocketWouldBlock) return true;
    if (n <= 0) return false;
    c.out.erase(c.out.begin(), c.out.begin() + n);
  }
  return true;
}

int run_tcp(SimContext& ctx) {
  const auto port =
      static_cast<std::uint16_t>(ctx.options.tcp_port < 0 ? kDefaultPort : ctx.options.tcp_port);
  std::uint16_t bound = 0;
  const int listener = platform::socket_listen_loopback(port, bound);
  if (listener < 0) {
    std::fprintf(stderr, "txlsim: cannot listen on 127.0.0.1:%u (socket error %d)\n", port, -listener);
    return 1;
  }
  ctx.log.note("serving tcp on 127.0.0.1:" + std::to_string(bound));
  ctx.announce("127.0.0.1:" + std::to_string(bound));
  std::vector<Client> clients;
  while (!ctx.stop_requested()) {
    std::vector<pollfd> fds = {{ctx.stop_event.fd(), POLLIN, 0}, {listener, POLLIN, 0}};
    for (const Client& c : clients) {
      fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;  // a signal: the loop looks at the stop event
    for (std::size_t i = clients.size(); i-- > 0;) {
      Client& c = clients[i];
      const short ev = fds[2 + i].revents;
      bool alive = true;
      if (ev & (POLLIN | POLLHUP | POLLERR)) alive = take_input(ctx, c);
      if (alive) alive = send_output(c);
      if (!alive) {
        platform::socket_close(c.fd);
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    if (fds[1].revents & POLLIN) {
      const int fd = platform::socket_accept(listener);
      if (fd >= 0 && clients.size() < kMaxClients) {
        clients.push_back(Client{fd, {}, {}});
      } else if (fd >= 0) {
        platform::socket_close(fd);  // too many at once
      }
    }
  }
  for (Client& c : clients) platform::socket_close(c.fd);
  platform::socket_close(listener);
  return 0;
}

}  // namespace

extern const FrontEnd kModbusTcpFrontEnd;
const FrontEnd kModbusTcpFrontEnd = {"tcp", run_tcp};

}  // namespace txl::sim
