// The commands other threads give the module's scheduler (private to emu/):
// start and stop a channel, registers written, bytes received, and work to
// run on the scheduler's thread between two slices (Module::call).  The
// scheduler takes them under the queue's lock and sleeps on it until the
// next command or deadline.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace txl::emu {

struct Command {
  enum Kind { kStart, kStop, kWritten, kInput, kCall } kind;
  int channel;  // kWritten, kCall: 0; kInput: the port
  std::vector<std::uint8_t> bytes;
  std::function<void()> call;  // kCall
};

class CommandQueue {
 public:
  /// Queues a command and wakes the scheduler (a write right after a write
  /// is the same command); false once the scheduler was asked to end.
  bool push(Command command) {
    std::lock_guard<std::mutex> g(lock_);
    if (quit_) return false;
    if (command.kind == Command::kWritten && !queue_.empty() && queue_.back().kind == Command::kWritten)
      return true;
    queue_.push_back(std::move(command));
    pending_ = true;
    wake_.notify_all();
    return true;
  }
  /// Asks the scheduler to end.
  void quit() {
    {
      std::lock_guard<std::mutex> g(lock_);
      quit_ = true;
    }
    wake_.notify_all();
  }
  /// Whether commands wait; read without the lock (RELINQ asks it).
  bool pending() const { return pending_; }

  // The scheduler's side, with the lock held.
  std::unique_lock<std::mutex> lock() const { return std::unique_lock<std::mutex>(lock_); }
  std::vector<Command> take() {
    std::vector<Command> todo;
    todo.swap(queue_);
    pending_ = false;
    return todo;
  }
  bool empty() const { return queue_.empty(); }
  bool quitting() const { return quit_; }
  /// Sleeps until a command or quit().
  void wait(std::unique_lock<std::mutex>& lock) {
    wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
  }
  /// The same, until `at` at the latest.
  void wait_until(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point at) {
    wake_.wait_until(lock, at, [this] { return quit_ || !queue_.empty(); });
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Command> queue_;
  std::atomic<bool> pending_{false};
  bool quit_ = false;
};

}  // namespace txl::emu
