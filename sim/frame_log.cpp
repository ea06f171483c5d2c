#include "sim/frame_log.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace txl::sim {

FrameLog::~FrameLog() {
  if (file_ != nullptr) std::fclose(file_);
}

std::string FrameLog::open(const std::string& path) {
  file_ = std::fopen(path.c_str(), "a");
  if (file_ == nullptr) return "cannot open log " + path + ": " + std::strerror(errno);
  return "";
}

void FrameLog::stamp() {
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  std::fprintf(file_, "%lld.%06lld ", static_cast<long long>(now.count() / 1000000),
               static_cast<long long>(now.count() % 1000000));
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
