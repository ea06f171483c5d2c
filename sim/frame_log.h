// txlsim's log (--log FILE): one line per frame and per
// register request, stamped with the local wall-clock time to the
// microsecond, flushed as it goes so a test can read it while the module
// runs.  Without a file every call does nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <span>
#include <string>

namespace txl::sim {

class FrameLog {
 public:
  FrameLog() = default;
  ~FrameLog();
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;

  /// Opens (appends to) the file; "" or the failure.
  std::string open(const std::string& path);
  bool enabled() const { return file_ != nullptr; }

  /// "<time> <what> <hex bytes>", e.g. what = "rx frame route=0102".
  void bytes(const std::string& what, std::span<const std::uint8_t> data);
  /// "<time> <text>".
  void note(const std::string& text);

 private:
  void stamp();
  std::mutex lock_;
  std::FILE* file_ = nullptr;
};

}  // namespace txl::sim
