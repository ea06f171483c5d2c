// The system's own hand-over times, which every paced exchange over a
// pseudo-terminal pays on top of the wire time and no pacing can take
// back: bytes written to one end until a thread waiting on the other end
// has read them (the write itself included), and a frame handed from the
// link's reader thread to the caller waiting for it.  Each is timed after
// 1 ms of quiet, as in an exchange, and the medians are printed.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/serial.h"

namespace txl::bench {

inline void print_handovers(int runs = 200) {
  using Clock = std::chrono::steady_clock;
  const auto median_us = [](std::vector<Clock::duration> v) {
    std::sort(v.begin(), v.end());
    return std::chrono::duration<double, std::micro>(v[v.size() / 2]).count();
  };
  const auto quiet = std::chrono::milliseconds(1);

  platform::PseudoTerminal pty;
  platform::SerialHandle keepalive;
  platform::SerialPort far_end;
  if (platform::open_pseudo_terminal(pty, keepalive) != 0 ||
      platform::serial_open(pty.slave_path, far_end) != 0) {
    std::printf("hand-overs: no pseudo-terminal\n");
    return;
  }
  const platform::SerialPort near_end{pty.master};
  std::vector<Clock::duration> pty_times;
  {
    std::mutex m;
    Clock::time_point sent;
    platform::WakeEvent never;
    std::thread reader([&] {
      platform::set_precise_timers();
      std::uint8_t b[8];
      for (int i = 0; i < runs; ++i) {
        long got = 0;
        while (got < 8) {
          platform::wait_port(far_end, never, false, std::chrono::nanoseconds(-1));
          const long n = platform::serial_read(far_end, b, sizeof b - static_cast<std::size_t>(got));
          if (n > 0) got += n;
        }
        const auto now = Clock::now();
        std::lock_guard<std::mutex> g(m);
        pty_times.push_back(now - sent);
      }
    });
    for (int i = 0; i < runs; ++i) {
      std::this_thread::sleep_for(quiet);
      const std::uint8_t piece[8] = {};
      {
        std::lock_guard<std::mutex> g(m);
        sent = Clock::now();
      }
      platform::serial_write(near_end, piece, sizeof piece);
    }
    reader.join();
  }
  platform::serial_close(far_end);
  platform::close_serial_handle(pty.master);
  platform::close_serial_handle(keepalive);

  std::vector<Clock::duration> wake_times;
  {
    std::mutex m;
    std::condition_variable cv;
    Clock::time_point sent;
    bool posted = false;
    std::thread waiter([&] {
      std::unique_lock<std::mutex> lk(m);
      for (int i = 0; i < runs; ++i) {
        cv.wait(lk, [&] { return posted; });
        wake_times.push_back(Clock::now() - sent);
        posted = false;
      }
    });
    for (int i = 0; i < runs; ++i) {
      std::this_thread::sleep_for(quiet);
      {
        std::lock_guard<std::mutex> g(m);
        sent = Clock::now();
        posted = true;
      }
      cv.notify_all();
    }
    waiter.join();
  }
  std::printf(
      "hand-overs on this machine (median of %d, after 1 ms quiet): pseudo-terminal write to read %.0f us, "
      "reader thread to caller %.0f us\n",
      runs, median_us(pty_times), median_us(wake_times));
}

}  // namespace txl::bench
