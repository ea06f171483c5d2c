// The watchdog of the emulated module: stops a run of the engine that does
// not give up the processor within a second of real time (a runaway).
// Private to emu/.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace txl::emu {

class Watchdog {
 public:
  /// `stop` is called on the watchdog's own thread when a run is too long.
  explicit Watchdog(std::function<void()> stop);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  /// A run starts.
  void arm();
  /// The run ended; true when it ran too long and was stopped.
  bool disarm();

 private:
  void main();

  std::function<void()> stop_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::uint64_t deadline_us_ = 0;  // 0: no run
  bool fired_ = false;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace txl::emu
