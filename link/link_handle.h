// The inside of a LinkHandle, for the link layer's backends.
//
// A link type is a small struct of operations (LinkOps) over the same
// handle: the open call of each backend fills in the handle and points it at
// its operations, and ReadRegisters, WriteRegisters and CloseLink in
// link.cpp do the common checks and dispatch through them.  Serial backends
// (Sy/Max, Gateway, Modbus RTU and ASCII) open through OpenSerialLink and
// also install their framing routines in the handle's SerialLine; Modbus
// TCP has no reader thread and uses the socket fields.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "link/buffer.h"
#include "link/link.h"
#include "link/serial_line.h"
#include "platform/serial.h"

namespace txl::link {

inline constexpr std::uint32_t kHandleMagic = 0x10BABEEE;
inline constexpr std::size_t kErrorTextSize = 84;  // at most 83 characters
inline constexpr int kDefaultReplyTimeout = 500;   // ticks
inline constexpr std::size_t kBuffersPerLink = 3;

struct LinkOptions;

/// A link type's operations, in the manner of a driver's backend table.
/// `open` makes a handle from command-line style options (the public Open
/// calls of link.h are the typed way in); `read` and `write` run after the
/// common checks of ReadRegisters and WriteRegisters (handle, range, count);
/// `close` releases what the backend holds (a socket) and may be null:
/// serial links are ended by CloseLink itself.
struct LinkOps {
  const char* name;         // txlreg's --link value: "symax", "net-to-net", "gateway", "rtu", "ascii", "tcp"
  std::uint32_t link_type;  // kLinkSymax ...
  LinkHandle* (*open)(const LinkOptions& options);
  int (*read)(LinkHandle& handle, int first, int count, std::uint16_t* words);
  int (*write)(LinkHandle& handle, int first, int count, const std::uint16_t* words);
  void (*close)(LinkHandle& handle);
};

struct LinkHandle {
  std::uint32_t magic = kHandleMagic;
  std::uint32_t link_type = kLinkSymax;
  const LinkOps* ops = nullptr;

  Route route;
  Route last_gateway_route;        // count 0xFFFF: announce again
  bool gateway_unsettled = false;  // the gateway may still be answering an earlier command

  // Serial carrier.
  std::string device;  // the path the port was opened by, for reopening it
  platform::SerialPort port;
  platform::LineSettings line_settings;
  std::thread reader;
  platform::WakeEvent wake;
  std::atomic<bool> stop{false};
  std::uint16_t read_chunk_size = 8;
  std::uint16_t write_chunk_size = 8;
  int read_interval_ms = 20;  // silence that ends a short read

  /// Guards `line` (queues, pool, framing state) between the reader thread
  /// and the caller; `frame_arrived` is notified whenever the receive queue
  /// grows or a receiver ends the wait.
  std::mutex lock;
  std::condition_variable frame_arrived;
  BufferPool pool{kBuffersPerLink};
  SerialLine line;
  /// When the framing was last given something to say (a frame queued, a
  /// control sequence due): the chunk the reader thread gathers for it has
  /// been ready since, however late the thread wakes.
  std::chrono::steady_clock::time_point kicked_at{};

  // Request state.
  std::uint16_t transaction_counter = 0;
  bool net_to_net = false;
  bool extended_format = false;  // Sy/Max extended request format
  int reply_timeout = kDefaultReplyTimeout;
  IdleRoutine idle = nullptr;  // nullptr: the default, always 1
  void* idle_argument = nullptr;

  // Modbus TCP.
  platform::Socket socket;
  std::uint32_t server_ipv4 = 0;  // host byte order
  std::uint16_t server_port = 0;

  char error_text[kErrorTextSize] = {};
};

/// True when `handle` is an open handle with a good magic.  Never reads a
/// handle that is not open (closed handles are unknown, not freed memory).
bool handle_valid(const LinkHandle* handle);

/// Makes a new handle known to handle_valid / forgets it before freeing.
void register_handle(LinkHandle* handle);
void unregister_handle(LinkHandle* handle);

/// Sets what LinkOpenFailure tells (empty: clears it).
void set_open_failure(std::string text);

/// Sets the error text, printf style, cut to 83 characters.
void set_error(LinkHandle& handle, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace txl::link
