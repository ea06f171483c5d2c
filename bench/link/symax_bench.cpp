// Sy/Max read latency against txlsim over a pseudo-terminal, as the ratio
// to the wire time of what must cross the line one after the other
// (request, acknowledgement, reply, acknowledgement; fill bytes excluded),
// against the goal of 0.98 to 1.02; the same ratio for a download-sized
// write of 4999 words in blocks of 128 (the pacing ratio: how far the
// paced output falls behind line speed), the CPU time of a link left open
// and idle, and the system's hand-over times that every exchange pays on
// top of its wire time (bench/link/handovers.h).  Prints its figures.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <span>
#include <thread>
#include <vector>

#include "bench/link/handovers.h"
#include "link/link.h"
#include "link/symax.h"
#include "tests/link/programs.h"

namespace {

using Clock = std::chrono::steady_clock;
using txl::link::LinkHandle;

constexpr int kBitsPerChar = 11;  // 8E1
constexpr int kFirst = 1000;      // byte address 0x07CE: no DLE to double

// Frame bytes on the wire: DLE SOH seq, DLE STX, data, DLE ETX, BCC.
int frame_bytes(int data) { return 3 + 2 + data + 2 + 1; }

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A txlsim paced at `baud` and a Sy/Max link to it at that speed.
struct PacedModule {
  explicit PacedModule(unsigned baud)
      : sim({"--link", dir.path() + "/m", "--baud", std::to_string(baud)}),
        h(txl::link::OpenSymax(sim.where().c_str(), 0, txl::link::Route{})) {
    if (h == nullptr)
      std::printf("cannot open the link\n");
    else
      txl::link::SetLineParameters(h, static_cast<int>(baud), 1, 1, 500, 8);
  }
  txl::testing::TempDir dir;
  txl::testing::SimProcess sim;
  LinkHandle* h;
};

void latency(unsigned baud, int count, int runs) {
  PacedModule module(baud);
  LinkHandle* h = module.h;
  if (h == nullptr) return;
  std::vector<std::uint16_t> words(static_cast<std::size_t>(count));
  std::vector<double> ms;
  int failures = 0;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    if (txl::link::ReadRegisters(h, kFirst, count, words.data()) == 0) ++failures;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  txl::link::CloseLink(h);
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  const int bytes = frame_bytes(6) + 2 + frame_bytes(4 + 2 * count) + 2;
  const double wire_ms = 1000.0 * bytes * kBitsPerChar / baud;
  std::printf(
      "read %3d register%s at %6u baud: median %8.2f ms, wire %8.2f ms (%d bytes), ratio %.2f (goal "
      "0.98-1.02)%s\n",
      count, count == 1 ? " " : "s", baud, median, wire_ms, bytes, median / wire_ms,
      failures != 0 ? " (some reads failed)" : "");
}

// Bytes a frame with `data` takes on the wire, each DLE in the data doubled.
int frame_bytes(const std::uint8_t* data, std::size_t length) {
  return frame_bytes(static_cast<int>(length) + static_cast<int>(std::count(data, data + length, 0x10)));
}

void pacing(unsigned baud) {
  constexpr int kWords = 4999;
  PacedModule module(baud);
  LinkHandle* h = module.h;
  if (h == nullptr) return;
  const std::vector<std::uint16_t> words(128, 0x2222);
  int bytes = 0;
  int failures = 0;
  const auto t0 = Clock::now();
  for (int done = 0, block = 0; done < kWords; ++block) {
    const int n = std::min(128, kWords - done);
    if (txl::link::WriteRegisters(h, kFirst + done, n, words.data()) == 0) ++failures;
    std::uint8_t request[300];
    const std::size_t length = txl::link::symax_write_request(
        request, false, static_cast<std::uint8_t>(block), kFirst + done,
        std::span<const std::uint16_t>(words.data(), static_cast<std::size_t>(n)));
    bytes += frame_bytes(request, length) + 2 + frame_bytes(2) + 2;
    done += n;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  txl::link::CloseLink(h);
  const double wire = static_cast<double>(bytes) * kBitsPerChar / baud;
  std::printf("write %d words at %6u baud: %.3f s, wire %.3f s (%d bytes), pacing ratio %.3f%s\n", kWords,
              baud, seconds, wire, bytes, seconds / wire, failures != 0 ? " (some writes failed)" : "");
}

void idle_cpu() {
  txl::testing::TempDir dir;
  txl::testing::SimProcess sim({"--link", dir.path() + "/m"});
  LinkHandle* h = txl::link::OpenSymax(sim.where().c_str(), 0, txl::link::Route{});
  if (h == nullptr) return;
  std::uint16_t w;
  txl::link::ReadRegisters(h, 1, 1, &w);
  const double c0 = cpu_seconds();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const double used = cpu_seconds() - c0;
  txl::link::CloseLink(h);
  std::printf("link open and idle for 5 s: %.2f ms CPU\n", used * 1000);
}

}  // namespace

int main() {
  latency(9600, 1, 41);
  latency(9600, 128, 11);
  latency(115200, 1, 201);
  latency(115200, 128, 51);
  pacing(115200);
  idle_cpu();
  txl::bench::print_handovers();
  return 0;
}
