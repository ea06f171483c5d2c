// txlsim's Modbus TCP front end: the real server on 127.0.0.1, in a thread
// of the fuzz program for the whole run.  Each input is one client's
// stream, sent on a fresh connection that is then closed for writing; the
// replies are read until the server ends the connection, which it must do
// within a few seconds (a client that has gone cannot hold a slot).
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/serial.h"
#include "sim/front_end.h"
#include "sim/register_store.h"
#include "tests/fuzz/serial_line_fuzz.h"

namespace {

using txl::fuzz::check;

// Waits up to `ms` for `events` on `fd`.  libFuzzer's timer signal
// interrupts the calls here now and then (EINTR), so each is made again.
bool ready(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  int n;
  while ((n = poll(&p, 1, ms)) < 0 && errno == EINTR) {
  }
  return n == 1;
}
bool readable(int fd, int ms) { return ready(fd, POLLIN, ms); }

// A connection to the server.  Every input is a connection of its own, and
// each one closed leaves its address pair waiting out TIME-WAIT: at
// thousands of inputs a second the local ports can run out for a moment
// (EADDRNOTAVAIL), which is the machine's limit, not a finding, so that
// connect waits and tries again for up to five seconds.
int connect_to(std::uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int tries = 0;; ++tries) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    check(fd >= 0, "no socket");
    int error = connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 ? 0 : errno;
    if (error == EINTR) {  // the connection goes on being made
      socklen_t length = sizeof error;
      error = ready(fd, POLLOUT, 5000) && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0
                  ? error
                  : ETIMEDOUT;
    }
    if (error == 0) return fd;
    close(fd);
    if (error != EADDRNOTAVAIL || tries == 500) {
      std::fprintf(stderr, "connect: %s\n", std::strerror(error));
      check(false, "cannot connect to the server");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

class Server {
 public:
  Server() : store_(options_.module), context_{options_, store_, log_, stop_} {
    options_.tcp_port = 0;
    // The server announces its port on standard output: a pipe for that
    // line, then standard output back.
    int announced[2];
    check(pipe(announced) == 0, "no pipe");
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(announced[1], STDOUT_FILENO);
    close(announced[1]);
    thread_ = std::thread([this] { txl::sim::find_front_end("tcp")->run(context_); });
    std::string line;
    char c = 0;
    while (readable(announced[0], 5000)) {
      const ssize_t n = read(announced[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1 || c == '\n') break;
      line += c;
    }
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(announced[0]);
    check(line.rfind("127.0.0.1:", 0) == 0, "the server did not start");
    port_ = static_cast<std::uint16_t>(std::stoi(line.substr(line.find(':') + 1)));
  }
  ~Server() {
    stop_.signal();
    thread_.join();
  }

  std::uint16_t port() const { return port_; }

 private:
  txl::sim::SimOptions options_;
  txl::sim::RegisterStore store_;
  txl::sim::FrameLog log_;
  txl::platform::WakeEvent stop_;
  txl::sim::SimContext context_;
  std::thread thread_;
  std::uint16_t port_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Server server;
  const int fd = connect_to(server.port());
  for (std::size_t sent = 0; sent < size;) {
    const ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the server ended the connection: the rest is not Modbus
    sent += static_cast<std::size_t>(n);
  }
  shutdown(fd, SHUT_WR);
  std::uint8_t reply[4096];
  for (;;) {
    check(readable(fd, 5000), "the server keeps a closed client's connection");
    const ssize_t n = recv(fd, reply, sizeof reply, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  close(fd);
  return 0;
}
