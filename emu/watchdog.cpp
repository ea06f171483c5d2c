// The watchdog's thread: it sleeps while no run is armed, and otherwise
// until the armed run's deadline.
#include "emu/watchdog.h"

#include <chrono>

#include "emu/channel.h"

namespace txl::emu {
namespace {

/// A run that gives up the processor later than this is a runaway.
constexpr std::uint64_t kWatchdogUs = 1000000;

}  // namespace

Watchdog::Watchdog(std::function<void()> stop) : stop_(std::move(stop)), thread_([this] { main(); }) {}

Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> g(lock_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Watchdog::arm() {
  std::lock_guard<std::mutex> g(lock_);
  const bool idle = deadline_us_ == 0;
  deadline_us_ = monotonic_us() + kWatchdogUs;
  fired_ = false;
  if (idle) wake_.notify_all();
}

bool Watchdog::disarm() {
  std::lock_guard<std::mutex> g(lock_);
  deadline_us_ = 0;
  return fired_;
}

void Watchdog::main() {
  std::unique_lock<std::mutex> lock(lock_);
  while (!quit_) {
    if (deadline_us_ == 0) {
      wake_.wait(lock, [this] { return quit_ || deadline_us_ != 0; });
      continue;
    }
    if (monotonic_us() >= deadline_us_) {
      fired_ = true;
      deadline_us_ = 0;
      stop_();
      continue;
    }
    wake_.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::microseconds(deadline_us_)));
  }
}

}  // namespace txl::emu
