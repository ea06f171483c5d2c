// Waiting in a test for something another process or thread makes true (a
// register value, a log line, a file), instead of sleeping a fixed time.
#pragma once

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace txl::testing {

/// Asks `condition` every `period` until it holds or `timeout` has passed;
/// whether it held.  It is asked once more at the deadline, so a slow
/// machine that sleeps past the deadline still sees the last state.
template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(5),
                std::chrono::milliseconds period = std::chrono::milliseconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(period);
  }
  return true;
}

/// The whole of a text file ("" when it cannot be read).
inline std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Waits until the file at `path` holds `text`.
inline bool wait_for_text(const std::string& path, const std::string& text,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  return wait_until([&] { return file_text(path).find(text) != std::string::npos; }, timeout);
}

}  // namespace txl::testing
