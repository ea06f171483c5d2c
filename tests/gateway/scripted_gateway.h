// A scripted gateway on a real pseudo-terminal: a thread reads command
// lines from the master side and answers each as the test's script says.
// The link (or a program) opens path(), the slave side.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial.h"

namespace txl::testing {

// Answers each command line (without its CR) with the returned text; an
// empty text sends nothing.  Each kPause in the text holds back what
// follows it for kPauseTime (a reply whose rest comes late).
using Script = std::function<std::string(const std::string& line)>;
inline constexpr char kPause = '\x7f';
inline constexpr std::chrono::milliseconds kPauseTime{40};

class ScriptedGateway {
 public:
  explicit ScriptedGateway(Script script) : script_(std::move(script)) {
    EXPECT_EQ(platform::open_pseudo_terminal(pty_, keepalive_), 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedGateway() {
    stop_ = true;
    thread_.join();
    platform::close_serial_handle(pty_.master);
    platform::close_serial_handle(keepalive_);
  }
  const std::string& path() const { return pty_.slave_path; }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> g(lock_);
    return lines_;
  }
  void clear() {
    std::lock_guard<std::mutex> g(lock_);
    lines_.clear();
  }

 private:
  void serve() {
    std::string line;
    while (!stop_) {
      pollfd p{static_cast<int>(pty_.master.native()), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[512];
      const ssize_t n = ::read(static_cast<int>(pty_.master.native()), buf, sizeof buf);
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] != '\r') {
          line.push_back(buf[i]);
          continue;
        }
        {
          std::lock_guard<std::mutex> g(lock_);
          lines_.push_back(line);
        }
        send(script_(line));
        line.clear();
      }
    }
  }

  void send(const std::string& reply) {
    for (std::size_t from = 0; from < reply.size();) {
      const std::size_t pause = std::min(reply.find(kPause, from), reply.size());
      const std::size_t n = pause - from;
      EXPECT_EQ(::write(static_cast<int>(pty_.master.native()), reply.data() + from, n), ssize_t(n));
      if (pause < reply.size()) std::this_thread::sleep_for(kPauseTime);
      from = pause + 1;
    }
  }

  Script script_;
  platform::PseudoTerminal pty_;
  platform::SerialHandle keepalive_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::string> lines_;
};

}  // namespace txl::testing
