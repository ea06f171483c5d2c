// TCP sockets on Windows: Winsock 2.  See socket.h.  Winsock's error
// numbers are the codes of the link layer's texts, so they pass unchanged.
#include "platform/socket.h"

#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "platform/win32/wide.h"

namespace txl::platform {
namespace {

SOCKET socket_of(Socket s) { return static_cast<SOCKET>(s.native()); }

// Winsock is started once, by the first call that needs it, and left
// running until the process ends.
bool winsock_started() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// A new socket that a child process does not inherit, with the small
// requests of the link sent at once.
Socket new_socket() {
  if (!winsock_started()) return Socket();
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return Socket();
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  const BOOL on = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  return Socket(static_cast<std::intptr_t>(s));
}

sockaddr_in address_of(std::uint32_t ipv4, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(ipv4);
  return address;
}

}  // namespace

int socket_error_code(int system_error) { return system_error; }

std::string socket_error_message(int code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n > 0 && text != nullptr ? win32::narrow(std::wstring(text, n)) : "";
  if (text != nullptr) LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message.empty() ? "socket error " + std::to_string(code) : message;
}

std::optional<std::uint32_t> resolve_ipv4(const std::string& host) {
  if (!winsock_started()) return std::nullopt;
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

Socket socket_create() { return new_socket(); }

int socket_connect(Socket socket, std::uint32_t ipv4, std::uint16_t port) {
  const sockaddr_in address = address_of(ipv4, port);
  if (::connect(socket_of(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
    return 0;
  return WSAGetLastError();
}

int socket_set_nonblocking(Socket socket) {
  u_long on = 1;
  return ioctlsocket(socket_of(socket), FIONBIO, &on) == 0 ? 0 : WSAGetLastError();
}

long socket_send(Socket socket, const std::uint8_t* bytes, std::size_t count) {
  const int n = ::send(socket_of(socket), reinterpret_cast<const char*>(bytes), static_cast<int>(count), 0);
  return n != SOCKET_ERROR ? n : -static_cast<long>(WSAGetLastError());
}

long socket_recv(Socket socket, std::uint8_t* bytes, std::size_t count) {
  const int n = ::recv(socket_of(socket), reinterpret_cast<char*>(bytes), static_cast<int>(count), 0);
  return n != SOCKET_ERROR ? n : -static_cast<long>(WSAGetLastError());
}

void socket_wait_readable(Socket socket, std::chrono::milliseconds timeout) {
  fd_set readable, failed;
  FD_ZERO(&readable);
  FD_ZERO(&failed);
  FD_SET(socket_of(socket), &readable);
  FD_SET(socket_of(socket), &failed);
  const long ms = static_cast<long>(timeout.count());
  timeval limit{ms / 1000, (ms % 1000) * 1000};
  ::select(0, &readable, nullptr, &failed, &limit);
}

int socket_listen_loopback(std::uint16_t port, Socket& listener, std::uint16_t& bound) {
  const Socket s = new_socket();
  if (!s.valid()) return winsock_started() ? WSAGetLastError() : WSANOTINITIALISED;
  // Exclusive: on Windows SO_REUSEADDR would let another program bind the
  // same port over this one.
  const BOOL on = TRUE;
  ::setsockopt(socket_of(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in address = address_of(INADDR_LOOPBACK, port);
  int length = sizeof address;
  if (::bind(socket_of(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket_of(s), 8) != 0 ||
      ::getsockname(socket_of(s), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int code = WSAGetLastError();
    ::closesocket(socket_of(s));
    return code;
  }
  bound = ntohs(address.sin_port);
  listener = s;
  return 0;
}

Socket socket_accept(Socket listener) {
  const SOCKET s = ::accept(socket_of(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return Socket();
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
  const BOOL nodelay = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&nodelay), sizeof nodelay);
  return Socket(static_cast<std::intptr_t>(s));
}

void socket_close(Socket socket) {
  if (!socket.valid()) return;
  ::shutdown(socket_of(socket), SD_BOTH);
  ::closesocket(socket_of(socket));
}

}  // namespace txl::platform
