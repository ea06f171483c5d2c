// Waits on one serial device, and reads and writes that block until done
// or a deadline, over the system's Waiter.
#include <cerrno>

#include "platform/serial.h"
#include "platform/waiter.h"

namespace txl::platform {

PortEvents wait_port(const SerialPort& port, const WakeEvent& wake, bool want_write,
                     std::chrono::nanoseconds timeout, bool want_read) {
  Waiter waiter;
  const std::size_t device = waiter.add(port, want_read, want_write);
  const std::size_t woken = waiter.add(wake);
  PortEvents events;
  if (!waiter.wait(timeout)) return events;
  const Readiness r = waiter.ready(device);
  events.readable = r.readable;
  events.writable = r.writable;
  events.hangup = r.hangup;
  events.woken = waiter.ready(woken).readable;
  return events;
}

namespace {

template <typename Move>
long transfer_for(const SerialPort& port, std::size_t count, std::chrono::milliseconds total, bool writing,
                  Move move) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + total;
  std::size_t done = 0;
  Waiter waiter;
  while (done < count) {
    const long n = move(done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && n != -EAGAIN) return done > 0 ? static_cast<long>(done) : n;
    std::chrono::nanoseconds wait(-1);
    if (total.count() >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      wait = left;
    }
    waiter.clear();
    waiter.add(port, !writing, writing);
    if (!waiter.wait(wait)) continue;  // the deadline, or a signal: the loop looks at the clock
    const Readiness r = waiter.ready(0);
    if (r.hangup && !(writing ? r.writable : r.readable)) return done > 0 ? static_cast<long>(done) : -EIO;
  }
  return static_cast<long>(done);
}

}  // namespace

long serial_read_for(const SerialPort& port, std::uint8_t* buffer, std::size_t count,
                     std::chrono::milliseconds total) {
  return transfer_for(port, count, total, false,
                      [&](std::size_t done) { return serial_read(port, buffer + done, count - done); });
}

long serial_write_for(const SerialPort& port, const std::uint8_t* bytes, std::size_t count,
                      std::chrono::milliseconds total) {
  return transfer_for(port, count, total, true,
                      [&](std::size_t done) { return serial_write(port, bytes + done, count - done); });
}

}  // namespace txl::platform
