// TCP sockets: the part of the platform layer that the Modbus TCP link and
// txlsim's TCP front end stand on.  Waiting on several sockets at once is
// the Waiter's (platform/waiter.h).
//
// Failures are reported as socket error codes in the numbering the link
// layer's texts are keyed on (the BSD socket error numbers offset by 10000,
// as Winsock numbers them): ECONNRESET is 10054, EPIPE and ENOTCONN are
// 10057, ETIMEDOUT is 10060 and so on.  On Windows these are Winsock's own
// numbers.  On Linux a system error without such a code keeps its own
// (small) number, so it can never be mistaken for one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/handle.h"

namespace txl::platform {

inline constexpr int kSocketWouldBlock = 10035;

/// The socket error code for a system error number (errno on Linux, a
/// Winsock error on Windows, which is the code itself).
int socket_error_code(int system_error);

/// The system's text for a socket error code (what strerror says of the
/// system error it stands for).
std::string socket_error_message(int code);

/// The IPv4 address of a host name (first address found), host byte order.
std::optional<std::uint32_t> resolve_ipv4(const std::string& host);

/// A new TCP stream socket (not valid() when none could be made).
Socket socket_create();

/// Connects the socket (blocking) to address:port, both in host byte order.
/// Returns 0 or a socket error code.
int socket_connect(Socket socket, std::uint32_t ipv4, std::uint16_t port);

/// Switches the socket to non-blocking mode.  Returns 0 or an error code.
int socket_set_nonblocking(Socket socket);

/// Sends (on Linux without raising SIGPIPE).  Returns the bytes sent, or the negated
/// socket error code.
long socket_send(Socket socket, const std::uint8_t* bytes, std::size_t count);

/// Receives what is there (non-blocking socket).  Returns the byte count
/// (0: the peer has closed), or the negated socket error code
/// (-kSocketWouldBlock when nothing is there yet).
long socket_recv(Socket socket, std::uint8_t* bytes, std::size_t count);

/// Waits until the socket has input (or an error or end of stream to
/// report), at most `timeout`.
void socket_wait_readable(Socket socket, std::chrono::milliseconds timeout);

/// A listening TCP socket on 127.0.0.1 at `port` (0: any free port) into
/// `listener`, with the port it got in `bound`.  Returns 0 or the error code.
int socket_listen_loopback(std::uint16_t port, Socket& listener, std::uint16_t& bound);

/// Accepts a waiting connection as a non-blocking socket (not valid() when
/// there was none).
Socket socket_accept(Socket listener);

/// Shuts the socket down in both directions and closes it (nothing for one
/// not valid()).
void socket_close(Socket socket);

}  // namespace txl::platform
