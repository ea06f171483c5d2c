// Modbus TCP from both sides over real sockets on 127.0.0.1: txlsim takes
// random and damaged requests (headers with any length field, bodies of
// any content) and either answers or ends that connection, staying up for
// the next client; the link layer's master takes random replies and ends
// every request with values or an error text, never hanging.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "link/link.h"
#include "link/modbus.h"
#include "tests/link/programs.h"

namespace txl {
namespace {

using Bytes = std::vector<std::uint8_t>;

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads what arrives within `ms`; false when the peer closed.
bool drain(int fd, int ms, Bytes& got) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return true;
    std::uint8_t buf[512];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    got.insert(got.end(), buf, buf + n);
  }
}

Bytes read_request(std::uint16_t transaction) {
  std::uint8_t frame[link::modbus::kTcpMaxFrame];
  const std::size_t n = link::modbus::build_tcp_request(frame, transaction, 1, 0x03, 1, 2, nullptr);
  return Bytes(frame, frame + n);
}

TEST(TcpInput, ModuleSurvivesRandomRequests) {
  testing::SimProcess sim({"--protocol", "tcp", "--tcp-port", "0"});
  ASSERT_EQ(sim.where().rfind("127.0.0.1:", 0), 0u) << sim.where();
  const int port = std::stoi(sim.where().substr(10));
  std::mt19937 rng(502);
  for (int client = 0; client < 40; ++client) {
    const int fd = connect_to(port);
    ASSERT_GE(fd, 0) << client;
    Bytes wire;
    for (int piece = 0; piece < 20; ++piece) {
      Bytes p = read_request(static_cast<std::uint16_t>(piece));
      switch (rng() % 4) {
        case 0:
          p[rng() % p.size()] = static_cast<std::uint8_t>(rng());
          break;
        case 1:  // any length field, any body
          p[4] = rng() % 2 ? 0 : static_cast<std::uint8_t>(rng());
          p[5] = static_cast<std::uint8_t>(rng());
          for (std::size_t n = rng() % 300; n > 0; --n) p.push_back(static_cast<std::uint8_t>(rng()));
          break;
        case 2:
          p.resize(rng() % p.size());
          break;
        default:
          break;
      }
      wire.insert(wire.end(), p.begin(), p.end());
    }
    ::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL);
    Bytes got;
    drain(fd, 50, got);
    ::close(fd);
  }
  // Still serving: a good request gets its reply.
  const int fd = connect_to(port);
  ASSERT_GE(fd, 0);
  const Bytes q = read_request(77);
  ::send(fd, q.data(), q.size(), MSG_NOSIGNAL);
  Bytes got;
  for (int i = 0; i < 100 && got.size() < 13; ++i) drain(fd, 50, got);
  ::close(fd);
  ASSERT_EQ(got.size(), 13u);
  EXPECT_EQ(got[1], 77);
  EXPECT_EQ(sim.stop(), 0);
}

// Sixteen connections that never complete a request hold every slot: a
// client that comes next is let in once the idlest has held its slot for a
// while, and gets its reply.
TEST(TcpInput, IdleConnectionsGiveWayToAWaitingClient) {
  testing::SimProcess sim({"--protocol", "tcp", "--tcp-port", "0"});
  const int port = std::stoi(sim.where().substr(10));
  std::vector<int> idle;
  for (int i = 0; i < 16; ++i) {
    idle.push_back(connect_to(port));
    ASSERT_GE(idle.back(), 0);
  }
  const Bytes half = read_request(1);
  ::send(idle[3], half.data(), 5, MSG_NOSIGNAL);  // a request begun, never ended
  const int fd = connect_to(port);
  ASSERT_GE(fd, 0);
  const Bytes q = read_request(78);
  ::send(fd, q.data(), q.size(), MSG_NOSIGNAL);
  Bytes got;
  for (int i = 0; i < 200 && got.size() < 13 && drain(fd, 50, got);) ++i;
  ASSERT_EQ(got.size(), 13u) << "the seventeenth client got no reply";
  EXPECT_EQ(got[1], 78);
  ::close(fd);
  for (int c : idle) ::close(c);
}

// A client that sends requests and never reads the replies: its requests
// stop being read once its replies pile up, and it is closed when it takes
// none of them for a while, rather than the queue growing without end.
TEST(TcpInput, AClientThatNeverReadsIsClosed) {
  testing::SimProcess sim({"--protocol", "tcp", "--tcp-port", "0"});
  const int fd = connect_to(std::stoi(sim.where().substr(10)));
  ASSERT_GE(fd, 0);
  int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::uint8_t frame[link::modbus::kTcpMaxFrame];
  const std::size_t n = link::modbus::build_tcp_request(frame, 1, 1, 0x03, 1, 125, nullptr);
  Bytes burst;
  for (int i = 0; i < 1000; ++i) burst.insert(burst.end(), frame, frame + n);
  // At most 8 MB of requests (700,000 replies of 257 bytes); the server
  // stops taking them long before (the socket buffers hold about 3 MB).
  std::size_t sent = 0;
  for (int quiet = 0; quiet < 10 && sent < 8u << 20;) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 50) <= 0) {
      ++quiet;
      continue;
    }
    const ssize_t k = ::send(fd, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k <= 0) break;
    sent += static_cast<std::size_t>(k);
    quiet = 0;
  }
  EXPECT_LT(sent, 8u << 20) << "every request was taken";
  // Still not reading past the server's patience; then what was queued
  // comes, and the end of the connection.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  Bytes got;
  bool open = true;
  for (int i = 0; i < 300 && open; ++i) {
    got.clear();
    open = drain(fd, 50, got);
  }
  EXPECT_FALSE(open) << "the connection is still open";
  ::close(fd);
  EXPECT_EQ(sim.stop(), 0);
}

// A server that answers every request with random bytes shaped like a
// reply: the right or a wrong transaction, any length field, any body, or
// nothing at all.
class RandomServer {
 public:
  RandomServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 4);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~RandomServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    std::mt19937 rng(8080);
    std::vector<int> clients;
    while (!stop_) {
      std::vector<pollfd> fds = {{listener_, POLLIN, 0}};
      for (int c : clients) fds.push_back({c, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) clients.push_back(::accept(listener_, nullptr, nullptr));
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        std::uint8_t q[512];
        const ssize_t n = ::recv(fds[i].fd, q, sizeof q, 0);
        if (n < 7) continue;
        Bytes r(q, q + 6);
        const unsigned kind = rng() % 6;
        if (kind == 0) continue;  // silence
        if (kind == 1) r[1] = static_cast<std::uint8_t>(r[1] + 1);
        const std::size_t body = rng() % 270;
        r[4] = static_cast<std::uint8_t>(kind == 2 ? rng() : body >> 8);
        r[5] = static_cast<std::uint8_t>(kind == 2 ? rng() : body);
        for (std::size_t k = 0; k < body; ++k) r.push_back(static_cast<std::uint8_t>(rng()));
        if (body > 2 && rng() % 2) {
          r[6] = q[6];
          r[7] = q[7];
          r[8] = static_cast<std::uint8_t>(rng() % 2 ? 2 * (q[10] << 8 | q[11]) : rng());
        }
        ::send(fds[i].fd, r.data(), r.size(), MSG_NOSIGNAL);
      }
    }
    for (int c : clients) ::close(c);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(TcpInput, MasterEndsEveryRequest) {
  RandomServer server;
  link::LinkHandle* h = link::OpenModbusTcp("127.0.0.1", server.port(), 1);
  ASSERT_NE(h, nullptr);
  link::SetLineParameters(h, 0, -1, 1, 5, 0);  // a reply timeout of 50 ms: silences end soon
  std::mt19937 rng(9);
  for (int i = 0; i < 150; ++i) {
    const int count = 1 + static_cast<int>(rng() % 128);
    std::uint16_t words[128] = {};
    const int r =
        rng() % 2 ? link::ReadRegisters(h, 1, count, words) : link::WriteRegisters(h, 1, count, words);
    if (r == 0) {
      EXPECT_STRNE(link::LinkErrorText(h), "") << i;
    }
  }
  link::CloseLink(h);
}

}  // namespace
}  // namespace txl
