// TCP client sockets on POSIX.  See socket.h.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace txl::platform {
namespace {

int fd_of(Socket socket) { return static_cast<int>(socket.native()); }

}  // namespace

int socket_error_code(int system_error) {
  // Winsock's codes are WSABASEERR (10000) plus the BSD error numbers.
  switch (system_error) {
    case EINTR:
      return 10004;
    case EBADF:
      return 10038;  // a closed descriptor: Winsock's "not a socket"
    case EACCES:
      return 10013;
    case EFAULT:
      return 10014;
    case EINVAL:
      return 10022;
    case EMFILE:
      return 10024;
    case EAGAIN:
      return kSocketWouldBlock;  // EWOULDBLOCK is the same number here
    case EINPROGRESS:
      return 10036;
    case EALREADY:
      return 10037;
    case ENOTSOCK:
      return 10038;
    case EDESTADDRREQ:
      return 10039;
    case EMSGSIZE:
      return 10040;
    case EPROTOTYPE:
      return 10041;
    case ENOPROTOOPT:
      return 10042;
    case EPROTONOSUPPORT:
      return 10043;
    case EOPNOTSUPP:
      return 10045;
    case EAFNOSUPPORT:
      return 10047;
    case EADDRINUSE:
      return 10048;
    case EADDRNOTAVAIL:
      return 10049;
    case ENETDOWN:
      return 10050;
    case ENETUNREACH:
      return 10051;
    case ENETRESET:
      return 10052;
    case ECONNABORTED:
      return 10053;
    case ECONNRESET:
      return 10054;
    case ENOBUFS:
      return 10055;
    case EISCONN:
      return 10056;
    case ENOTCONN:
      return 10057;
    case EPIPE:
      return 10057;  // sending on a connection the peer has ended
    case ESHUTDOWN:
      return 10058;
    case ETIMEDOUT:
      return 10060;
    case ECONNREFUSED:
      return 10061;
    case EHOSTDOWN:
      return 10064;
    case EHOSTUNREACH:
      return 10065;
    default:
      return system_error;
  }
}

std::string socket_error_message(int code) {
  for (int e = 1; e < 256; ++e) {
    if (socket_error_code(e) == code) return std::strerror(e);
  }
  return "socket error " + std::to_string(code);
}

std::optional<std::uint32_t> resolve_ipv4(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
  const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const std::uint32_t address = ntohl(in->sin_addr.s_addr);
  freeaddrinfo(found);
  return address;
}

Socket socket_create() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd >= 0) {
    // A request is one small segment; do not hold it back waiting for more.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return Socket(fd);
}

int socket_connect(Socket socket, std::uint32_t ipv4, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(ipv4);
  int rc;
  do {
    rc = ::connect(fd_of(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : socket_error_code(errno);
}

int socket_set_nonblocking(Socket socket) {
  const int flags = ::fcntl(fd_of(socket), F_GETFL);
  if (flags < 0 || ::fcntl(fd_of(socket), F_SETFL, flags | O_NONBLOCK) != 0) return socket_error_code(errno);
  return 0;
}

long socket_send(Socket socket, const std::uint8_t* bytes, std::size_t count) {
  const ssize_t n = ::send(fd_of(socket), bytes, count, MSG_NOSIGNAL);
  return n >= 0 ? static_cast<long>(n) : -static_cast<long>(socket_error_code(errno));
}

long socket_recv(Socket socket, std::uint8_t* bytes, std::size_t count) {
  const ssize_t n = ::recv(fd_of(socket), bytes, count, 0);
  return n >= 0 ? static_cast<long>(n) : -static_cast<long>(socket_error_code(errno));
}

void socket_wait_readable(Socket socket, std::chrono::milliseconds timeout) {
  pollfd p{fd_of(socket), POLLIN, 0};
  ::poll(&p, 1, static_cast<int>(timeout.count()));
}

int socket_listen_loopback(std::uint16_t port, Socket& listener, std::uint16_t& bound) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return socket_error_code(errno);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int code = socket_error_code(errno);
    ::close(fd);
    return code;
  }
  bound = ntohs(address.sin_port);
  listener = Socket(fd);
  return 0;
}

Socket socket_accept(Socket listener) {
  const int fd = ::accept4(fd_of(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd >= 0) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return Socket(fd);
}

void socket_close(Socket socket) {
  if (!socket.valid()) return;
  ::shutdown(fd_of(socket), SHUT_RDWR);
  ::close(fd_of(socket));
}

}  // namespace txl::platform
