// Modbus TCP links: one request and one reply per call on a non-blocking
// socket, all on the caller's thread.  There is no reader thread: the
// receive loop asks the socket for the bytes still wanted (the 6-byte
// header first, then the rest its length field announces), and between
// tries waits up to the end of the current 10 ms tick for input to arrive.
// The reply timeout counts ticks of elapsed time and the idle routine runs
// once per tick that ends, however many passes it held (a reply that comes
// at once calls it not at all); a peer that has closed the connection is
// silence.  Socket failures
// become texts keyed on the socket error code; the ones that mean the
// connection is gone also make it anew, for the next request.
#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "link/backends.h"
#include "link/modbus.h"
#include "platform/socket.h"

namespace txl::link {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kTick(10);

std::uint8_t unit_address(const LinkHandle& h) { return static_cast<std::uint8_t>(h.route.drops[0] & 0xFF); }

// Shuts the old connection and connects a new socket to the stored server
// address.  Whether the connect works shows only at the next request.
void reconnect(LinkHandle& h) {
  platform::socket_close(h.socket);
  h.socket = platform::socket_create();
  if (!h.socket.valid()) return;
  platform::socket_connect(h.socket, h.server_ipv4, h.server_port);
  platform::socket_set_nonblocking(h.socket);
}

void set_socket_error(LinkHandle& h, const char* prefix, int code) {
  if (const char* text = modbus::socket_error_text(code)) {
    set_error(h, "%s%s", prefix, text);
  } else {
    set_error(h, "%s WINSOCK error %d", prefix, code);
  }
  if (modbus::socket_error_reconnects(code)) reconnect(h);
}

void discard_input(LinkHandle& h) {
  std::array<std::uint8_t, 256> junk;
  while (platform::socket_recv(h.socket, junk.data(), junk.size()) > 0) {
  }
}

// The reply timeout of a request, counted in ticks of 10 ms of elapsed
// time: `left` of them have not ended yet, the current one ends at
// `tick_end`.
struct ReplyTicks {
  Clock::time_point tick_end;
  int left;
};

// Receives one reply frame into `frame`; returns its length, or 0 with the
// error text set.  `ticks` is what is left of the request's reply timeout.
std::size_t receive_reply(LinkHandle& h, std::array<std::uint8_t, modbus::kTcpMaxFrame>& frame,
                          ReplyTicks& ticks) {
  std::size_t wanted = modbus::kTcpHeaderSize;
  std::size_t got = 0;
  for (;;) {
    const long n = platform::socket_recv(h.socket, frame.data() + got, wanted - got);
    if (n < 0 && n != -platform::kSocketWouldBlock) {
      set_socket_error(h, "Recv ", static_cast<int>(-n));
      return 0;
    }
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      if (got == modbus::kTcpHeaderSize && wanted == modbus::kTcpHeaderSize) {
        wanted += static_cast<std::size_t>(frame[4] << 8 | frame[5]);
        if (wanted > frame.size()) {
          set_socket_error(h, "Recv ", 10040);  // longer than any reply can be
          return 0;
        }
      }
      if (got == wanted) return got;
    }
    // Nothing yet, or the peer has closed (silence either way), or a part
    // of the reply: the ticks that ended meanwhile count, and the idle
    // routine runs once for them.
    const auto now = Clock::now();
    if (ticks.left <= 0) {
      set_error(h, "Reply timeout");
      return 0;
    }
    if (now >= ticks.tick_end) {
      const auto ended = 1 + (now - ticks.tick_end) / kTick;
      ticks.left -= static_cast<int>(std::min<decltype(ended)>(ended, ticks.left));
      ticks.tick_end += ended * kTick;
      if (ticks.left <= 0) {
        set_error(h, "Reply timeout");
        return 0;
      }
      if (h.idle != nullptr && h.idle(h.idle_argument) == 0) {
        set_error(h, "Application idle abort");
        return 0;
      }
    }
    const auto until_tick_end = std::chrono::ceil<std::chrono::milliseconds>(ticks.tick_end - Clock::now());
    if (n < 0) {
      platform::socket_wait_readable(h.socket, std::max(until_tick_end, std::chrono::milliseconds(0)));
    } else if (n == 0) {
      std::this_thread::sleep_until(ticks.tick_end);  // a closed stream is always "readable"
    }
  }
}

int request(LinkHandle& h, std::uint8_t function, int first, int count, const std::uint16_t* words_in,
            std::uint16_t* words_out) {
  std::array<std::uint8_t, modbus::kTcpMaxFrame> frame;
  ++h.transaction_counter;
  const std::size_t length = modbus::build_tcp_request(frame.data(), h.transaction_counter, unit_address(h),
                                                       function, first, count, words_in);
  discard_input(h);
  const long sent = platform::socket_send(h.socket, frame.data(), length);
  if (sent < 0) {
    set_socket_error(h, "Send ", static_cast<int>(-sent));
    return 0;
  }
  // One timeout for the request: replies to earlier requests use it up
  // too, so a peer that keeps sending them cannot hold the request forever.
  ReplyTicks ticks{Clock::now() + kTick, h.reply_timeout};
  std::size_t got;
  do {
    got = receive_reply(h, frame, ticks);
    if (got == 0) return 0;
  } while (modbus::tcp_reply_is_older(modbus::tcp_transaction(frame), h.transaction_counter));

  std::string error;
  const int result = modbus::check_tcp_reply(std::span<const std::uint8_t>(frame.data(), got),
                                             unit_address(h), function, count, words_out, error);
  if (result == 0) set_error(h, "%s", error.c_str());
  return result;
}

int modbus_tcp_read(LinkHandle& h, int first, int count, std::uint16_t* words) {
  return request(h, modbus::kReadHolding, first, count, nullptr, words);
}

int modbus_tcp_write(LinkHandle& h, int first, int count, const std::uint16_t* words) {
  return request(h, modbus::kWriteMultiple, first, count, words, nullptr);
}

void modbus_tcp_close(LinkHandle& h) {
  platform::socket_close(h.socket);
  h.socket = platform::Socket();
}

LinkHandle* open_tcp(const LinkOptions& o) {
  return OpenModbusTcp(o.host.c_str(), o.tcp_port, o.route.count > 0 ? o.route.drops[0] : 1);
}

}  // namespace

const LinkOps kModbusTcpLinkOps{"tcp",           kLinkModbusTcp,   open_tcp,
                                modbus_tcp_read, modbus_tcp_write, modbus_tcp_close};

LinkHandle* OpenModbusTcp(const char* host, int tcp_port, int unit_address) {
  set_open_failure("");
  if (host == nullptr) return nullptr;
  auto h = std::make_unique<LinkHandle>();
  h->link_type = kLinkModbusTcp;
  h->ops = &kModbusTcpLinkOps;
  h->route.count = 1;
  h->route.drops[0] = static_cast<std::uint16_t>(unit_address & 0xFF);
  h->transaction_counter = static_cast<std::uint16_t>(std::time(nullptr) & 0xFFFF);

  std::optional<std::uint32_t> address = modbus::parse_dotted_address(host);
  const std::string where = std::string(host) + ":" + std::to_string(tcp_port);
  if (!address) address = platform::resolve_ipv4(host);
  if (!address) {
    set_open_failure(std::string(host) + ": no such host");
    return nullptr;
  }
  h->server_ipv4 = *address;
  h->server_port = static_cast<std::uint16_t>(tcp_port);

  h->socket = platform::socket_create();
  if (!h->socket.valid()) {
    set_open_failure(where + ": no socket to be had");
    return nullptr;
  }
  int error = platform::socket_connect(h->socket, h->server_ipv4, h->server_port);
  if (error == 0) error = platform::socket_set_nonblocking(h->socket);
  if (error != 0) {
    set_open_failure(where + ": " + platform::socket_error_message(error));
    platform::socket_close(h->socket);
    return nullptr;
  }
  register_handle(h.get());
  return h.release();
}

}  // namespace txl::link
