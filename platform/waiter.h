// Waiting for several sources at once: serial ports, sockets and wake
// events.  Principles of operation: a Waiter is given its sources for one
// wait with add(), blocks in wait() until one of them is ready or the
// timeout passes, and then says what each one is ready for.  On Linux this
// is one poll over descriptors (a wake event is an eventfd).  On Windows it
// is WaitForMultipleObjects over events: a serial port keeps an overlapped
// read outstanding whose event fires when bytes arrive, and its overlapped
// write's event fires when the device has taken the bytes; a socket is
// tied to an event with WSAEventSelect for the wait; a wake event is a
// manual-reset event.  Readiness is level-triggered on both systems: what
// is ready before the wait makes it return at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "platform/handle.h"

namespace txl::platform {

struct SerialPort;
class WakeEvent;

/// What one source of a wait is ready for.  A wake event is readable
/// while it is signalled.
struct Readiness {
  bool readable = false;
  bool writable = false;
  bool hangup = false;  ///< an error or the end of the stream (device gone, peer closed)
};

class Waiter {
 public:
  Waiter();
  ~Waiter();
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  /// Forgets the sources of the last wait.
  void clear();
  /// Adds a source and returns its index for ready().  A port or socket
  /// wanted for neither direction (or not open) takes an index but is not
  /// waited for.
  std::size_t add(const SerialPort& port, bool want_read, bool want_write);
  std::size_t add(Socket socket, bool want_read, bool want_write);
  std::size_t add(const WakeEvent& event);

  /// Blocks until a source is ready or `timeout` passes (negative: no
  /// limit).  False when the wait ended with nothing ready (the timeout,
  /// or a signal on Linux).
  bool wait(std::chrono::nanoseconds timeout);

  /// What the source `index` was found ready for by the last wait().
  Readiness ready(std::size_t index) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace txl::platform
