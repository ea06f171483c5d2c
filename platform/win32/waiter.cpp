// Windows implementation of platform/waiter.h: WaitForMultipleObjects over
// the events of the sources.  A serial port's outstanding read and write
// have events of their own (serial_device.h); a socket is tied to an event
// of the Waiter with WSAEventSelect for the one wait and looked at with a
// select() that does not block before and after it, so its readiness is
// level-triggered like poll's; a wake event is itself a manual-reset event.
#include "platform/waiter.h"

#include <windows.h>
#include <winsock2.h>

#include <algorithm>
#include <vector>

#include "platform/serial.h"
#include "platform/win32/serial_device.h"

namespace txl::platform {
namespace {

enum class Kind { kIdle, kPort, kSocket, kEvent };

struct Source {
  Kind kind = Kind::kIdle;
  std::intptr_t native = -1;
  bool want_read = false;
  bool want_write = false;
  WSAEVENT socket_event = WSA_INVALID_EVENT;
  Readiness ready;
};

// A silent port whose read completed empty at once is looked at again
// after this long.
constexpr DWORD kIdlePortPoll = 10;

SOCKET socket_of(const Source& s) { return static_cast<SOCKET>(s.native); }

Readiness socket_readiness(const Source& s) {
  fd_set readable, writable, failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(socket_of(s), &readable);
  FD_SET(socket_of(s), &writable);
  FD_SET(socket_of(s), &failed);
  timeval none{0, 0};
  Readiness r;
  if (select(0, s.want_read ? &readable : nullptr, s.want_write ? &writable : nullptr, &failed, &none) <= 0)
    return r;
  r.readable = s.want_read && FD_ISSET(socket_of(s), &readable);
  r.writable = s.want_write && FD_ISSET(socket_of(s), &writable);
  r.hangup = FD_ISSET(socket_of(s), &failed);
  return r;
}

bool any(const Readiness& r) { return r.readable || r.writable || r.hangup; }

}  // namespace

struct Waiter::State {
  std::vector<Source> sources;
  std::vector<WSAEVENT> socket_events;  // one per socket of the largest wait, kept for the next
  ~State() {
    for (WSAEVENT e : socket_events) WSACloseEvent(e);
  }
};

Waiter::Waiter() : state_(std::make_unique<State>()) {}
Waiter::~Waiter() = default;

void Waiter::clear() { state_->sources.clear(); }

std::size_t Waiter::add(const SerialPort& port, bool want_read, bool want_write) {
  const bool wanted = port.handle.valid() && (want_read || want_write);
  state_->sources.push_back({wanted ? Kind::kPort : Kind::kIdle,
                             port.handle.native(),
                             want_read,
                             want_write,
                             WSA_INVALID_EVENT,
                             {}});
  return state_->sources.size() - 1;
}

std::size_t Waiter::add(Socket socket, bool want_read, bool want_write) {
  const bool wanted = socket.valid() && (want_read || want_write);
  state_->sources.push_back(
      {wanted ? Kind::kSocket : Kind::kIdle, socket.native(), want_read, want_write, WSA_INVALID_EVENT, {}});
  return state_->sources.size() - 1;
}

std::size_t Waiter::add(const WakeEvent& event) {
  state_->sources.push_back(
      {event.valid() ? Kind::kEvent : Kind::kIdle, event.native(), true, false, WSA_INVALID_EVENT, {}});
  return state_->sources.size() - 1;
}

bool Waiter::wait(std::chrono::nanoseconds timeout) {
  std::vector<HANDLE> handles;
  bool ready_now = false;
  DWORD limit = INFINITE;
  if (timeout.count() >= 0) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    limit = static_cast<DWORD>(std::min<long long>(ms, INFINITE - 1));
  }
  std::size_t sockets = 0;
  for (Source& s : state_->sources) {
    s.ready = {};
    switch (s.kind) {
      case Kind::kIdle:
        break;
      case Kind::kEvent: {
        const HANDLE h = reinterpret_cast<HANDLE>(s.native);
        ready_now |= WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
        handles.push_back(h);
        break;
      }
      case Kind::kPort: {
        win32::SerialDevice& d = *win32::device_of(SerialHandle(s.native));
        if (s.want_read) {
          if (win32::arm_read(d)) {
            ready_now = true;
          } else if (d.read_pending) {
            handles.push_back(d.read_op.hEvent);
          } else {
            limit = std::min(limit, kIdlePortPoll);
          }
        }
        if (s.want_write) {
          if (win32::write_done(d)) {
            ready_now = true;
          } else {
            handles.push_back(d.write_op.hEvent);
          }
        }
        break;
      }
      case Kind::kSocket: {
        if (any(socket_readiness(s))) {
          ready_now = true;
          break;
        }
        if (sockets == state_->socket_events.size()) state_->socket_events.push_back(WSACreateEvent());
        s.socket_event = state_->socket_events[sockets++];
        const long events =
            FD_CLOSE | (s.want_read ? FD_READ | FD_ACCEPT : 0) | (s.want_write ? FD_WRITE | FD_CONNECT : 0);
        if (s.socket_event != WSA_INVALID_EVENT &&
            WSAEventSelect(socket_of(s), s.socket_event, events) == 0) {
          handles.push_back(s.socket_event);
        } else {
          limit = std::min(limit, kIdlePortPoll);
        }
        break;
      }
    }
  }
  if (!ready_now) {
    if (handles.empty()) {
      Sleep(limit);
    } else {
      WaitForMultipleObjects(static_cast<DWORD>(std::min<std::size_t>(handles.size(), MAXIMUM_WAIT_OBJECTS)),
                             handles.data(), FALSE, limit);
    }
  }
  bool found = false;
  for (Source& s : state_->sources) {
    switch (s.kind) {
      case Kind::kIdle:
        break;
      case Kind::kEvent:
        s.ready.readable = WaitForSingleObject(reinterpret_cast<HANDLE>(s.native), 0) == WAIT_OBJECT_0;
        break;
      case Kind::kPort: {
        win32::SerialDevice& d = *win32::device_of(SerialHandle(s.native));
        if (s.want_read && win32::arm_read(d)) {
          s.ready.readable = true;
          s.ready.hangup = d.read_error != 0;
        }
        if (s.want_write && win32::write_done(d)) {
          s.ready.writable = true;
          s.ready.hangup = s.ready.hangup || d.write_error != 0;
        }
        break;
      }
      case Kind::kSocket:
        if (s.socket_event != WSA_INVALID_EVENT) {
          WSAEventSelect(socket_of(s), nullptr, 0);
          WSAResetEvent(s.socket_event);
          s.socket_event = WSA_INVALID_EVENT;
        }
        s.ready = socket_readiness(s);
        break;
    }
    found |= any(s.ready);
  }
  return found;
}

Readiness Waiter::ready(std::size_t index) const { return state_->sources.at(index).ready; }

}  // namespace txl::platform
