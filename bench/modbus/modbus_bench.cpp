// Modbus throughput: N reads of 100 registers from one libmodbus server,
// first by the link layer, then by a libmodbus client, over Modbus TCP on
// 127.0.0.1 and over RTU on a pseudo-terminal pair.  Prints the time of
// each and the ratio link / libmodbus.  Then the RTU read latency against a
// txlsim paced at the line speed, as the ratio to the wire time of the
// request and the reply, against the goal of 0.98 to 1.02 (a pacing that
// hands bytes over before a line would have carried them shows as a ratio
// below 1).  The wire time is the characters of the two frames alone: the
// link and txlsim both take an RTU frame as soon as its length (from the
// function and byte count) is in, so neither waits for the 3.5-character
// silence after it.  Last, the system's hand-over times that every
// exchange pays on top of its wire time (bench/link/handovers.h).
//
// Usage: modbus_bench [READS [BAUD]]   (defaults 1000 and 9600; BAUD is the
// RTU line speed both masters are set to)
#include <modbus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/link/handovers.h"
#include "link/link.h"
#include "tests/link/programs.h"
#include "tests/modbus/peer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCount = 100;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times `reads` calls of `read_once`; negative when one of them failed.
template <typename F>
double time_reads(int reads, F read_once) {
  const auto start = Clock::now();
  for (int i = 0; i < reads; ++i) {
    if (!read_once()) return -1;
  }
  return seconds_since(start);
}

double link_reads(txl::link::LinkHandle* h, int reads) {
  std::uint16_t words[kCount];
  return time_reads(reads, [&] {
    const bool ok = txl::link::ReadRegisters(h, 1, kCount, words) != 0;
    if (!ok) std::fprintf(stderr, "link: %s\n", txl::link::LinkErrorText(h));
    return ok;
  });
}

double libmodbus_reads(modbus_t* ctx, int reads) {
  std::uint16_t words[kCount];
  return time_reads(reads, [&] {
    const bool ok = modbus_read_registers(ctx, 0, kCount, words) == kCount;
    if (!ok) std::fprintf(stderr, "libmodbus: %s\n", modbus_strerror(errno));
    return ok;
  });
}

void report(const char* carrier, int reads, double ours, double theirs) {
  if (ours < 0 || theirs < 0) {
    std::printf("%s: failed\n", carrier);
    return;
  }
  std::printf(
      "%s: %d reads of %d registers: link %.3f s (%.1f us/read), libmodbus %.3f s (%.1f us/read), "
      "ratio %.2f\n",
      carrier, reads, kCount, ours, 1e6 * ours / reads, theirs, 1e6 * theirs / reads, ours / theirs);
}

bool bench_tcp(int reads) {
  txl::testing::PeerProcess server({LIBMODBUS_SERVER, "tcp"});
  std::string port;
  if (!server.wait_for("PORT ", port, 10000)) return false;
  txl::link::LinkHandle* h = txl::link::OpenModbusTcp("127.0.0.1", std::stoi(port), 1);
  if (h == nullptr) return false;
  const double ours = link_reads(h, reads);
  txl::link::CloseLink(h);  // the server takes one client at a time
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", std::stoi(port));
  if (ctx == nullptr || modbus_connect(ctx) != 0) return false;
  const double theirs = libmodbus_reads(ctx, reads);
  modbus_close(ctx);
  modbus_free(ctx);
  report("Modbus TCP", reads, ours, theirs);
  return true;
}

bool bench_rtu(int reads, int baud) {
  txl::testing::PtyPair line;
  if (!line.ok()) return false;
  txl::testing::PeerProcess server({LIBMODBUS_SERVER, "rtu", line.path_b()});
  std::string rest;
  if (!server.wait_for("READY", rest, 10000)) return false;
  txl::link::LinkHandle* h = txl::link::OpenModbusRtu(line.path_a().c_str(), 1);
  if (h == nullptr) return false;
  txl::link::SetLineParameters(h, baud, 0, 1, 100, 8);
  const double ours = link_reads(h, reads);
  txl::link::CloseLink(h);
  modbus_t* ctx = modbus_new_rtu(line.path_a().c_str(), baud, 'N', 8, 1);
  if (ctx == nullptr || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) return false;
  const double theirs = libmodbus_reads(ctx, reads);
  modbus_close(ctx);
  modbus_free(ctx);
  // The serial driver paces what it sends at the line speed even on a
  // pseudo-terminal, so each request costs its wire time (10 bits a byte).
  char name[128];
  std::snprintf(name, sizeof name, "Modbus RTU at %d baud (pseudo-terminal, request wire time %.0f us)", baud,
                8 * 10 * 1e6 / baud);
  report(name, reads, ours, theirs);
  return true;
}

// Median time of `runs` RTU reads of `count` registers from a txlsim paced
// at `baud` (8N1), against the wire time of the request (8 bytes) and the
// reply (5 + 2 × count bytes); no silence after either is counted, as
// neither end waits for it.
void rtu_latency(unsigned baud, int count, int runs) {
  txl::testing::TempDir dir;
  txl::testing::SimProcess sim(
      {"--protocol", "rtu", "--link", dir.path() + "/m", "--baud", std::to_string(baud), "--parity", "none"});
  txl::link::LinkHandle* h = txl::link::OpenModbusRtu(sim.where().c_str(), 1);
  if (h == nullptr) {
    std::printf("Modbus RTU latency: cannot open the link\n");
    return;
  }
  txl::link::SetLineParameters(h, static_cast<int>(baud), 0, 1, 100, 8);
  std::vector<std::uint16_t> words(static_cast<std::size_t>(count));
  std::vector<double> ms;
  int failures = 0;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    if (txl::link::ReadRegisters(h, 1000, count, words.data()) == 0) ++failures;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  txl::link::CloseLink(h);
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  const int bytes = 8 + 5 + 2 * count;
  const double wire_ms = 1000.0 * bytes * 10 / baud;
  std::printf(
      "Modbus RTU read %3d register%s at %6u baud: median %8.2f ms, wire %8.2f ms (%d bytes, no end-of-frame "
      "silence), ratio %.2f (goal 0.98-1.02)%s\n",
      count, count == 1 ? " " : "s", baud, median, wire_ms, bytes, median / wire_ms,
      failures != 0 ? " (some reads failed)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  const int reads = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int baud = argc > 2 ? std::atoi(argv[2]) : 9600;
  if (reads <= 0 || baud <= 0) {
    std::fprintf(stderr, "usage: modbus_bench [READS [BAUD]]\n");
    return 2;
  }
  bool ok = bench_tcp(reads);
  ok = bench_rtu(reads, baud) && ok;
  rtu_latency(9600, 1, 41);
  rtu_latency(9600, 125, 11);
  rtu_latency(115200, 1, 201);
  rtu_latency(115200, 125, 51);
  txl::bench::print_handovers();
  return ok ? 0 : 1;
}
