// The emulated module's speed: instructions per second on a tight loop,
// the cost of a firmware call through a call hook, of a debugger's code
// hook before every instruction and after it is taken out, one iteration of
// a compiled FOR loop (also with a debugger attached), the CPU time txlsim
// takes over 10 s while four
// channels wait (target: under 20 ms), and txlsim's memory over 30 s of a
// TRANSMIT loop at 300 baud (bound: the output queue, 4 KB a port, so the
// peak stays flat).  Prints its figures.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "compiler/driver.h"
#include "emu/cpu.h"
#include "emu/debugger.h"
#include "platform/serial.h"
#include "sim/frame_log.h"
#include "sim/module_link.h"
#include "sim/register_store.h"
#include "tests/link/programs.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace txl;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Runs `code` at 0x1000 until its trap #0; the seconds it took.
double run_code(emu::Cpu& cpu, const std::vector<std::uint8_t>& code) {
  cpu.write_code(0x1000, code);
  cpu.set_a(7, 0x1F00);
  cpu.set_pc(0x1000);
  const auto t = Clock::now();
  cpu.run();
  return seconds_since(t);
}

void engine_figures() {
  std::string error;
  auto cpu = emu::Cpu::open(error);
  if (!cpu) {
    std::printf("engine: %s\n", error.c_str());
    return;
  }
  cpu->map(0x1000, emu::kPageSize, true);
  cpu->on_exception([&](int) { cpu->stop(); });
  constexpr std::uint32_t kLoops = 200000000;
  // move.l #n,d0; loop: subq.l #1,d0; bne.s loop; trap #0
  const std::vector<std::uint8_t> tight = {
      0x20, 0x3C, kLoops >> 24, (kLoops >> 16) & 0xFF, (kLoops >> 8) & 0xFF, kLoops & 0xFF, 0x53, 0x80, 0x66,
      0xFC, 0x4E, 0x40};
  const double t = run_code(*cpu, tight);
  std::printf("tight loop: %.2f G instructions/s\n", 2.0 * kLoops / t / 1e9);

  // move.l #n,d1; loop: jsr $1100.w; subq.l #1,d1; bne.s loop; trap #0 -
  // once with a hook on the rts at $1100, once without.
  constexpr std::uint32_t kCalls = 5000000;
  const std::vector<std::uint8_t> calls = {0x22,
                                           0x3C,
                                           kCalls >> 24,
                                           (kCalls >> 16) & 0xFF,
                                           (kCalls >> 8) & 0xFF,
                                           kCalls & 0xFF,
                                           0x4E,
                                           0xB8,
                                           0x11,
                                           0x00,
                                           0x53,
                                           0x81,
                                           0x66,
                                           0xF8,
                                           0x4E,
                                           0x40};
  cpu->write16(0x1100, 0x4E75);
  // The best of five runs each: the machine is shared.
  auto best = [&] {
    double t = 1e9;
    for (int i = 0; i < 5; ++i) t = std::min(t, run_code(*cpu, calls));
    return t;
  };
  const double plain = best();
  long hooked_calls = 0;
  cpu->on_call(0x1100, 0x1100, [&](std::uint32_t) { ++hooked_calls; });
  const double hooked = best();
  std::printf(
      "firmware call (jsr, call hook, rts): %.1f ns; the same jsr/rts without the hook %.1f ns (%ld calls)\n",
      hooked / kCalls * 1e9, plain / kCalls * 1e9, hooked_calls);

  // A debugger's code hook over the loop (one call before every
  // instruction), and the loop again once the hook is taken out.
  constexpr std::uint32_t kHookedLoops = 5000000;
  std::vector<std::uint8_t> short_loop = tight;
  short_loop[2] = kHookedLoops >> 24;
  short_loop[3] = (kHookedLoops >> 16) & 0xFF;
  short_loop[4] = (kHookedLoops >> 8) & 0xFF;
  short_loop[5] = kHookedLoops & 0xFF;
  auto best_loop = [&] {
    double t = 1e9;
    for (int i = 0; i < 5; ++i) t = std::min(t, run_code(*cpu, short_loop));
    return t;
  };
  const double before = best_loop();
  long seen = 0;
  const int hook = cpu->on_call(0x1000, 0x10FF, [&](std::uint32_t) { ++seen; });
  const double attached = best_loop();
  cpu->remove_hook(hook);
  const double detached = best_loop();
  std::printf(
      "debugger's code hook: %.2f ns an instruction attached, %.2f before, %.2f once taken out (%ld calls)\n",
      attached / (2.0 * kHookedLoops) * 1e9, before / (2.0 * kHookedLoops) * 1e9,
      detached / (2.0 * kHookedLoops) * 1e9, seen);
}

// Compiles `source` in `dir` with the project's compiler; false on errors.
bool compile_in(const testing::TempDir& dir, const std::string& source, std::vector<std::uint16_t>& words) {
  std::ofstream(dir.path() + "/b.txl") << source;
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::istringstream in;
  std::ostringstream out;
  const int status = compiler::compile_main({"b.txl"}, in, out);
  std::filesystem::current_path(old);
  if (status != 0 || !sim::read_object(dir.path() + "/b.txc", words).empty()) {
    std::printf("compile failed: %s\n", out.str().c_str());
    return false;
  }
  return true;
}

// A host of its own: registers in a store, nothing logged; `debugged`
// attaches a debugger with a breakpoint that is never reached, so every
// instruction goes through its code hook.
double for_loop_ns(const std::vector<std::uint16_t>& words, bool debugged) {
  sim::RegisterStore store(sim::ModuleConfig{});
  sim::FrameLog log;
  sim::ModuleLink link(store, log);
  emu::ModuleOptions options;
  options.virtual_time = true;
  std::string error;
  if (!link.open(options, error)) {
    std::printf("module: %s\n", error.c_str());
    return 0;
  }
  std::unique_ptr<emu::Debugger> debugger;
  if (debugged) {
    debugger = std::make_unique<emu::Debugger>(*link.module());
    debugger->add_breakpoint(1, 0xFFFF);
  }
  const auto t = Clock::now();
  sim::load_program(store, 1, words, true);
  link.module()->run_for(100000000);
  const double s = seconds_since(t);
  if (store.get(100) != 30001) std::printf("the FOR loop ended at R[100] = %u\n", store.get(100));
  return s / 60000 * 1e9;
}

void for_loop_figure() {
  testing::TempDir dir;
  std::vector<std::uint16_t> words;
  if (!compile_in(dir, "FOR R[100] = 1 TO 30000\nNEXT\nFOR R[100] = 1 TO 30000\nNEXT\n", words)) return;
  // The best of five runs each: the machine is shared.
  double plain = 1e9, debugged = 1e9;
  for (int i = 0; i < 5; ++i) {
    plain = std::min(plain, for_loop_ns(words, false));
    debugged = std::min(debugged, for_loop_ns(words, true));
  }
  std::printf("compiled FOR iteration (RSUB, RSET, RELINQ): %.0f ns; with a debugger attached %.0f ns\n",
              plain, debugged);
}

double process_cpu_seconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) stime = std::stol(f);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void idle_figure() {
  testing::TempDir dir;
  std::vector<std::uint16_t> words;
  if (!compile_in(dir, "ON RECEIVE \"X\" GOTO GOT\nON TIMEOUT 30000 GOTO GOT\nWAIT\nGOT: RETURN\n", words))
    return;
  std::vector<std::string> args = {"--link", dir.path() + "/m"};
  for (int ch = 1; ch <= 4; ++ch) {
    args.push_back("--program");
    args.push_back(std::to_string(ch) + "=" + dir.path() + "/b.txc");
    if (ch > 1) {
      args.push_back("--port");
      args.push_back(std::to_string(ch) + "=" + dir.path() + "/p" + std::to_string(ch));
    }
  }
  testing::SimProcess sim(args);
  const int pid = sim.pid();
  if (sim.where().empty()) {
    std::printf("txlsim did not start\n");
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double before = process_cpu_seconds(pid);
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const double used = process_cpu_seconds(pid) - before;
  std::printf("txlsim over 10 s with four channels waiting: %.0f ms CPU (target: under 20 ms)\n",
              used * 1000);
}

// A /proc/<pid>/status field in kB (VmRSS, VmHWM).
long status_kb(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

void transmit_memory_figure() {
  testing::TempDir dir;
  std::vector<std::uint16_t> words;
  const std::string hundred(99, 'x');
  if (!compile_in(dir, "SET BAUD 300\nL: TRANSMIT \"" + hundred + "\\r\" GOTO L\n", words)) return;
  testing::SimProcess sim({"--link", dir.path() + "/m", "--program", "2=" + dir.path() + "/b.txc", "--port",
                           "2=" + dir.path() + "/p2"});
  if (sim.where().empty()) {
    std::printf("txlsim did not start\n");
    return;
  }
  platform::SerialPort port;
  if (platform::serial_open(dir.path() + "/p2", port, false) != 0) {
    std::printf("cannot open the module's port 2\n");
    return;
  }
  const long start_kb = status_kb(sim.pid(), "VmRSS");
  long received = 0;
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < end) {
    std::uint8_t buf[256];
    const long n = platform::serial_read_for(port, buf, sizeof buf, std::chrono::milliseconds(100));
    if (n > 0) received += n;
  }
  std::printf(
      "txlsim, TRANSMIT loop at 300 baud for 30 s: RSS %ld kB at the start, %ld kB after, peak %ld kB; %ld "
      "bytes received (the line carries 900)\n",
      start_kb, status_kb(sim.pid(), "VmRSS"), status_kb(sim.pid(), "VmHWM"), received);
  platform::serial_close(port);
}

}  // namespace

int main() {
  engine_figures();
  for_loop_figure();
  idle_figure();
  transmit_memory_figure();
  return 0;
}
