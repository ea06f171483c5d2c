// TCP client sockets on Linux: the part of the platform layer that the
// Modbus TCP link stands on.
//
// Failures are reported as socket error codes in the numbering the link
// layer's texts are keyed on (the BSD socket error numbers offset by 10000,
// as Winsock numbers them): ECONNRESET is 10054, EPIPE and ENOTCONN are
// 10057, ETIMEDOUT is 10060 and so on.  A system error without such a code
// keeps its own (small) number, so it can never be mistaken for one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace txl::platform {

inline constexpr int kSocketWouldBlock = 10035;

/// The socket error code for a system error number (errno).
int socket_error_code(int system_error);

/// The system's text for a socket error code (what strerror says of the
/// system error it stands for).
std::string socket_error_message(int code);

/// The IPv4 address of a host name (first address found), host byte order.
std::optional<std::uint32_t> resolve_ipv4(const std::string& host);

/// A new TCP stream socket, or -1.
int socket_create();

/// Connects the socket (blocking) to address:port, both in host byte order.
/// Returns 0 or a socket error code.
int socket_connect(int fd, std::uint32_t ipv4, std::uint16_t port);

/// Switches the socket to non-blocking mode.  Returns 0 or an error code.
int socket_set_nonblocking(int fd);

/// Sends without raising SIGPIPE.  Returns the bytes sent, or the negated
/// socket error code.
long socket_send(int fd, const std::uint8_t* bytes, std::size_t count);

/// Receives what is there (non-blocking socket).  Returns the byte count
/// (0: the peer has closed), or the negated socket error code
/// (-kSocketWouldBlock when nothing is there yet).
long socket_recv(int fd, std::uint8_t* bytes, std::size_t count);

/// Waits until the socket has input (or an error or end of stream to
/// report), at most `timeout`.
void socket_wait_readable(int fd, std::chrono::milliseconds timeout);

/// A listening TCP socket on 127.0.0.1 at `port` (0: any free port), with
/// the port it got in `bound`.  Returns the socket or the negated error code.
int socket_listen_loopback(std::uint16_t port, std::uint16_t& bound);

/// One descriptor of socket_wait_any: whether output is waited for too (and
/// input, unless told not to), and what it is ready for.
struct SocketWait {
  int fd;
  bool want_write = false;
  bool want_read = true;
  bool readable = false;  ///< input, an error or the end of the stream to take
  bool writable = false;
};

/// Waits until one of `waits` is ready (input where wanted, an error or the
/// end of the stream always; output where wanted), at most `timeout_ms`
/// (-1: no limit), and notes what each is ready for.  False when a signal
/// ended the wait early.
bool socket_wait_any(std::vector<SocketWait>& waits, int timeout_ms);

/// Accepts a waiting connection as a non-blocking socket, or -1.
int socket_accept(int listener);

/// Shuts the socket down in both directions and closes it.
void socket_close(int fd);

}  // namespace txl::platform
