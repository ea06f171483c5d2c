#include "sim/frame_log.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "platform/file_io.h"

namespace txl::sim {

FrameLog::~FrameLog() {
  if (file_ != nullptr) std::fclose(file_);
}

std::string FrameLog::open(const std::string& path) {
  file_ = platform::open_file(path, "a");
  if (file_ == nullptr) return "cannot open log " + path + ": " + std::strerror(errno);
  return "";
}

// Local wall-clock time to the microsecond: "2026-12-24 17:40:12.123456".
void FrameLog::stamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
      now - std::chrono::system_clock::from_time_t(seconds));
  std::tm local{};
  platform::LocalTime(seconds, local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  std::fprintf(file_, "%s.%06lld ", text, static_cast<long long>(micros.count()));
}

void FrameLog::bytes(const std::string& what, std::span<const std::uint8_t> data) {
  if (file_ == nullptr) return;
  std::lock_guard<std::mutex> g(lock_);
  stamp();
  std::fputs(what.c_str(), file_);
  for (std::uint8_t b : data) std::fprintf(file_, " %02X", b);
  std::fputc('\n', file_);
  std::fflush(file_);
}

void FrameLog::note(const std::string& text) {
  if (file_ == nullptr) return;
  std::lock_guard<std::mutex> g(lock_);
  stamp();
  std::fputs(text.c_str(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

}  // namespace txl::sim
