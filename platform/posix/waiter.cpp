// Linux implementation of platform/waiter.h: one ppoll over the sources'
// descriptors.
#include "platform/waiter.h"

#include <poll.h>

#include <vector>

#include "platform/serial.h"

namespace txl::platform {

struct Waiter::State {
  std::vector<pollfd> fds;
};

Waiter::Waiter() : state_(std::make_unique<State>()) {}
Waiter::~Waiter() = default;

void Waiter::clear() { state_->fds.clear(); }

namespace {

// A source wanted for neither direction is left out (fd -1): poll would
// report a hang-up on it again and again.
pollfd entry(std::intptr_t native, bool want_read, bool want_write) {
  const bool wanted = native != -1 && (want_read || want_write);
  return {wanted ? static_cast<int>(native) : -1,
          static_cast<short>((want_read ? POLLIN : 0) | (want_write ? POLLOUT : 0)), 0};
}

}  // namespace

std::size_t Waiter::add(const SerialPort& port, bool want_read, bool want_write) {
  state_->fds.push_back(entry(port.handle.native(), want_read, want_write));
  return state_->fds.size() - 1;
}

std::size_t Waiter::add(Socket socket, bool want_read, bool want_write) {
  state_->fds.push_back(entry(socket.native(), want_read, want_write));
  return state_->fds.size() - 1;
}

std::size_t Waiter::add(const WakeEvent& event) {
  state_->fds.push_back(entry(event.native(), true, false));
  return state_->fds.size() - 1;
}

bool Waiter::wait(std::chrono::nanoseconds timeout) {
  for (pollfd& p : state_->fds) p.revents = 0;
  timespec ts{};
  timespec* tsp = nullptr;
  if (timeout.count() >= 0) {
    ts.tv_sec = static_cast<time_t>(timeout.count() / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(timeout.count() % 1'000'000'000);
    tsp = &ts;
  }
  return ppoll(state_->fds.data(), state_->fds.size(), tsp, nullptr) > 0;
}

Readiness Waiter::ready(std::size_t index) const {
  const short revents = state_->fds.at(index).revents;
  return {(revents & POLLIN) != 0, (revents & POLLOUT) != 0, (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0};
}

}  // namespace txl::platform
