// The Modbus TCP link against a scripted server on 127.0.0.1: the receive
// loop, late and stale replies, the peer going away, the reconnect.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "link/link.h"

namespace txl::link {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// A server that runs one script on its own thread; every wait has a timeout.
class ScriptedServer {
 public:
  using Script = std::function<void(ScriptedServer&)>;

  explicit ScriptedServer(Script script) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, 4) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, script] { script(*this); });
  }
  ~ScriptedServer() {
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
    ::close(listen_fd_);
  }
  int port() const { return port_; }

  bool accept_client() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return false;
    fd_ = ::accept(listen_fd_, nullptr, nullptr);
    return fd_ >= 0;
  }

  // One whole request (header and the rest), or empty on timeout or end.
  Bytes read_request() {
    Bytes r;
    std::size_t wanted = 6;
    while (r.size() < wanted) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 5000) != 1) return {};
      std::uint8_t buf[300];
      const ssize_t n = ::recv(fd_, buf, wanted - r.size(), 0);
      if (n <= 0) return {};
      r.insert(r.end(), buf, buf + n);
      if (r.size() == 6) wanted = 6u + static_cast<std::size_t>(r[4] << 8 | r[5]);
    }
    return r;
  }

  void send(const Bytes& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  int fd() const { return fd_; }

  // A read reply with the values 1, 2, ... for `request`, transaction `id`.
  static Bytes read_reply(const Bytes& request, std::uint16_t id, std::uint16_t base = 1) {
    const int count = request[10] << 8 | request[11];
    Bytes r = {static_cast<std::uint8_t>(id >> 8),
               static_cast<std::uint8_t>(id),
               0,
               0,
               static_cast<std::uint8_t>((3 + 2 * count) >> 8),
               static_cast<std::uint8_t>(3 + 2 * count),
               request[6],
               3,
               static_cast<std::uint8_t>(2 * count)};
    for (int i = 0; i < count; ++i) {
      r.push_back(static_cast<std::uint8_t>((base + i) >> 8));
      r.push_back(static_cast<std::uint8_t>(base + i));
    }
    return r;
  }
  static std::uint16_t id_of(const Bytes& request) {
    return static_cast<std::uint16_t>(request[0] << 8 | request[1]);
  }

  // Ends the connection with a reset rather than an orderly close.
  void reset() {
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd_);
    fd_ = -1;
  }
  void close_client() {
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int listen_fd_ = -1;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(ModbusTcp, ReadsAndWritesAndChecksTheRequest) {
  Bytes seen_read, seen_write;
  ScriptedServer server([&](ScriptedServer& s) {
    if (!s.accept_client()) return;
    seen_read = s.read_request();
    if (seen_read.empty()) return;
    // The reply comes in pieces: header, then body a byte at a time.
    const Bytes reply = ScriptedServer::read_reply(seen_read, ScriptedServer::id_of(seen_read), 500);
    s.send(Bytes(reply.begin(), reply.begin() + 4));
    std::this_thread::sleep_for(30ms);
    for (std::size_t i = 4; i < reply.size(); ++i) s.send({reply[i]});
    seen_write = s.read_request();
    if (seen_write.empty()) return;
    s.send({seen_write[0], seen_write[1], 0, 0, 0, 6, seen_write[6], 16, seen_write[8], seen_write[9],
            seen_write[10], seen_write[11]});
  });
  LinkHandle* h = OpenModbusTcp("127.0.0.1", server.port(), 7);
  ASSERT_NE(h, nullptr);
  std::uint16_t words[3] = {};
  EXPECT_EQ(ReadRegisters(h, 40001, 3, words), 1) << LinkErrorText(h);
  EXPECT_EQ(words[0], 500);
  EXPECT_EQ(words[2], 502);
  const std::uint16_t out[2] = {0xBEEF, 0x0102};
  EXPECT_EQ(WriteRegisters(h, 1, 2, out), 1) << LinkErrorText(h);
  CloseLink(h);

  ASSERT_EQ(seen_read.size(), 12u);
  EXPECT_EQ(Bytes(seen_read.begin() + 2, seen_read.end()), (Bytes{0, 0, 0, 6, 7, 3, 0x9C, 0x40, 0, 3}));
  ASSERT_EQ(seen_write.size(), 17u);
  EXPECT_EQ(ScriptedServer::id_of(seen_write),
            static_cast<std::uint16_t>(ScriptedServer::id_of(seen_read) + 1));
  EXPECT_EQ(Bytes(seen_write.begin() + 2, seen_write.end()),
            (Bytes{0, 0, 0, 11, 7, 16, 0, 0, 0, 2, 4, 0xBE, 0xEF, 0x01, 0x02}));
}

TEST(ModbusTcp, SkipsALateReplyAndDiscardsStaleInput) {
  ScriptedServer server([](ScriptedServer& s) {
    if (!s.accept_client()) return;
    Bytes req = s.read_request();
    if (req.empty()) return;
    std::this_thread::sleep_for(100ms);  // too late for the first request
    s.send(ScriptedServer::read_reply(req, ScriptedServer::id_of(req), 100));
    req = s.read_request();
    if (req.empty()) return;
    const auto id = ScriptedServer::id_of(req);
    // A late reply to an earlier request arrives before this one's answer.
    s.send(ScriptedServer::read_reply(req, static_cast<std::uint16_t>(id - 1), 200));
    s.send(ScriptedServer::read_reply(req, id, 300));
    std::this_thread::sleep_for(20ms);
    s.send(ScriptedServer::read_reply(req, id, 400));  // stale by the next request
    req = s.read_request();
    if (req.empty()) return;
    s.send(ScriptedServer::read_reply(req, ScriptedServer::id_of(req), 500));
  });
  LinkHandle* h = OpenModbusTcp("127.0.0.1", server.port(), 1);
  ASSERT_NE(h, nullptr);
  SetLineParameters(h, 0, 0, 0, 3, 0);  // 30 ms
  std::uint16_t w = 0;
  EXPECT_EQ(ReadRegisters(h, 1, 1, &w), 0);
  EXPECT_STREQ(LinkErrorText(h), "Reply timeout");
  SetLineParameters(h, 0, 0, 0, 500, 0);
  EXPECT_EQ(ReadRegisters(h, 1, 1, &w), 1) << LinkErrorText(h);  // the reply to the first is skipped
  EXPECT_EQ(w, 300);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ReadRegisters(h, 1, 1, &w), 1) << LinkErrorText(h);
  EXPECT_EQ(w, 500);
  CloseLink(h);
}

// A peer that answers with nothing but replies to an earlier request, one
// every 10 ms: they use up the reply timeout like silence does, so the
// request ends instead of waiting as long as they keep coming.
TEST(ModbusTcp, EndlessStaleRepliesEndInTheTimeout) {
  ScriptedServer server([](ScriptedServer& s) {
    if (!s.accept_client()) return;
    const Bytes req = s.read_request();
    if (req.empty()) return;
    const Bytes stale =
        ScriptedServer::read_reply(req, static_cast<std::uint16_t>(ScriptedServer::id_of(req) - 1));
    for (int i = 0; i < 400; ++i) {
      if (::send(s.fd(), stale.data(), stale.size(), MSG_NOSIGNAL) < 0) return;  // the client has gone
      std::this_thread::sleep_for(10ms);
    }
  });
  LinkHandle* h = OpenModbusTcp("127.0.0.1", server.port(), 1);
  ASSERT_NE(h, nullptr);
  SetLineParameters(h, 0, 0, 0, 5, 0);  // 50 ms
  int calls = 0;
  SetIdleCallback(
      h, [](void* a) { return ++*static_cast<int*>(a) < 300 ? 1 : 0; },
      &calls);  // ends a wait that never would
  std::uint16_t w = 0;
  EXPECT_EQ(ReadRegisters(h, 1, 1, &w), 0);
  EXPECT_STREQ(LinkErrorText(h), "Reply timeout");
  CloseLink(h);
}

// The idle routine (the utility's spinner and key check) runs once per
// 10 ms tick of the wait, not once per pass of the receive loop: a reply
// that trickles in byte by byte costs a call per tick, one that comes at
// once none.
TEST(ModbusTcp, TheIdleRoutineRunsOncePerElapsedTick) {
  ScriptedServer server([](ScriptedServer& s) {
    if (!s.accept_client()) return;
    Bytes req = s.read_request();
    if (req.empty()) return;
    s.send(ScriptedServer::read_reply(req, ScriptedServer::id_of(req)));
    req = s.read_request();
    if (req.empty()) return;
    for (std::uint8_t b : ScriptedServer::read_reply(req, ScriptedServer::id_of(req))) {
      s.send({b});
      std::this_thread::sleep_for(2ms);
    }
  });
  LinkHandle* h = OpenModbusTcp("127.0.0.1", server.port(), 1);
  ASSERT_NE(h, nullptr);
  int calls = 0;
  SetIdleCallback(
      h, [](void* a) { return ++*static_cast<int*>(a), 1; }, &calls);
  std::uint16_t w[20];
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_NE(ReadRegisters(h, 1, 20, w), 0) << LinkErrorText(h);
  auto ticks = (std::chrono::steady_clock::now() - t0) / 10ms;
  EXPECT_LE(calls, ticks) << "a reply at once";
  calls = 0;
  t0 = std::chrono::steady_clock::now();
  ASSERT_NE(ReadRegisters(h, 1, 20, w), 0) << LinkErrorText(h);
  ticks = (std::chrono::steady_clock::now() - t0) / 10ms;
  EXPECT_GE(ticks, 5);  // 49 bytes, 2 ms apart
  EXPECT_LE(calls, ticks) << "a trickling reply";
  CloseLink(h);
}

TEST(ModbusTcp, ExceptionsAndWrongUnit) {
  ScriptedServer server([](ScriptedServer& s) {
    if (!s.accept_client()) return;
    const Bytes answers[] = {
        {0, 0, 0, 0, 0, 3, 1, 0x83, 2}, {0, 0, 0, 0, 0, 3, 1, 0x83, 13}, {0, 0, 0, 0, 0, 3, 2, 0x83, 2}};
    for (Bytes a : answers) {
      const Bytes req = s.read_request();
      if (req.empty()) return;
      a[0] = req[0];
      a[1] = req[1];
      s.send(a);
    }
  });
  LinkHandle* h = OpenModbusTcp("localhost", server.port(), 1);  // a name, resolved
  ASSERT_NE(h, nullptr);
  std::uint16_t w;
  for (const char* text :
       {"ILLEGAL DATA ADDRESS", "Modbus error reply 13", "Reply drop doesn't match query"}) {
    EXPECT_EQ(ReadRegisters(h, 1, 1, &w), 0);
    EXPECT_STREQ(LinkErrorText(h), text);
  }
  CloseLink(h);
}

TEST(ModbusTcp, APeerThatClosesIsSilenceUntilTheTimeout) {
  ScriptedServer server([](ScriptedServer& s) {
    if (!s.accept_client()) return;
    s.read_request();
    s.close_client();
  });
  LinkHandle* h = OpenModbusTcp("127.0.0.1", server.port(), 1);
  ASSERT_NE(h, nullptr);
  SetLineParameters(h, 0, 0, 0, 10, 0);
  std::uint16_t w;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadRegisters(h, 1, 1, &w), 0);
  EXPECT_STREQ(LinkErrorText(h), "Reply timeout");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);
  CloseLink(h);
}

// The server resets the connection after the first request arrives, or at
// once, so that the link finds out when it sends.  Either way the failed
// request names the step that failed and the next one connects anew.
TEST(ModbusTcp, ReconnectsAfterAReset) {
  struct Case {
    bool reset_before_request;
    const char* error;
  };
  for (const Case& c :
       {Case{false, "Recv Circuit reset by peer"}, Case{true, "Send The socket is not connected"}}) {
    ScriptedServer server([&c](ScriptedServer& s) {
      if (!s.accept_client()) return;
      if (!c.reset_before_request && s.read_request().empty()) return;
      s.reset();
      if (!s.accept_client()) return;  // the link connects anew at once
      const Bytes req = s.read_request();
      if (req.empty()) return;
      s.send(ScriptedServer::read_reply(req, ScriptedServer::id_of(req), 42));
    });
    LinkHandle* h = OpenModbusTcp("127.0.0.1", server.port(), 1);
    ASSERT_NE(h, nullptr);
    if (c.reset_before_request) std::this_thread::sleep_for(100ms);  // the reset arrives first
    std::uint16_t w = 0;
    EXPECT_EQ(ReadRegisters(h, 1, 1, &w), 0);
    EXPECT_STREQ(LinkErrorText(h), c.error);
    EXPECT_EQ(ReadRegisters(h, 1, 1, &w), 1) << LinkErrorText(h);
    EXPECT_EQ(w, 42);
    CloseLink(h);
  }
}

TEST(ModbusTcp, IdleAbortAndOpenFailures) {
  ScriptedServer server([](ScriptedServer& s) {
    if (!s.accept_client()) return;
    s.read_request();
  });
  LinkHandle* h = OpenModbusTcp("127.0.0.1", server.port(), 1);
  ASSERT_NE(h, nullptr);
  int calls = 0;
  SetIdleCallback(
      h, [](void* a) { return ++*static_cast<int*>(a) < 3 ? 1 : 0; }, &calls);
  std::uint16_t w;
  EXPECT_EQ(ReadRegisters(h, 1, 1, &w), 0);
  EXPECT_STREQ(LinkErrorText(h), "Application idle abort");
  EXPECT_EQ(calls, 3);
  CloseLink(h);

  const int closed_port = server.port();  // nobody listens there once the server is gone
  EXPECT_EQ(OpenModbusTcp("no-such-host.invalid", closed_port, 1), nullptr);
  EXPECT_EQ(OpenModbusTcp(nullptr, closed_port, 1), nullptr);
}

TEST(ModbusTcp, RefusedConnectionOpensNothing) {
  int port;
  {
    ScriptedServer server([](ScriptedServer&) {});
    port = server.port();
  }
  EXPECT_EQ(OpenModbusTcp("127.0.0.1", port, 1), nullptr);
}

}  // namespace
}  // namespace txl::link
