// txltest's speed: a 20-step scenario over 60 s of module time (the pump
// controller switched up and down by its level; goal: under 50 ms on one
// core), and every scenario beside the examples.  Each figure is the best
// of a few runs of a fresh Runner after one run that compiles the programs
// (a Runner compiles each program once).  Prints its figures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "txltest/runner.h"
#include "txltest/scenario.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace txl::txltest;

// 20 steps; the waits add up to 60 s.
const char* const kTwentySteps =
    "scenario twenty steps over a minute\n"
    "  set R10 = 500\n"
    "  load 1 pump.txl\n"
    "  expect R11 = 0 within 200ms\n"
    "  set R10 = 100\n"
    "  expect R11 = 1 within 200ms\n"
    "  wait 10s\n"
    "  expect R11 = 1\n"
    "  set R10 = 900\n"
    "  expect R11 = 0 within 200ms\n"
    "  wait 20s\n"
    "  set R10 = 1001\n"
    "  expect R12.1 = 1 within 200ms\n"
    "  wait 15s\n"
    "  set R10 = 50\n"
    "  expect R12.1 = 0 within 200ms\n"
    "  expect R11 = 1\n"
    "  wait 14s\n"
    "  expect channel 1 delaying\n"
    "  set R10 = 950\n"
    "  expect R11 = 0 within 200ms\n";

double best_ms(const std::vector<Scenario>& scenarios, bool& passed, std::uint32_t& ticks) {
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    Runner runner;
    for (const Scenario& s : scenarios) runner.run(s);  // compiles
    const auto start = Clock::now();
    passed = true;
    ticks = 0;
    for (const Scenario& s : scenarios) {
      const Outcome o = runner.run(s);
      passed = passed && o.passed;
      ticks += o.ticks;
    }
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  std::vector<Scenario> twenty;
  if (std::string e = parse_scenario_text("bench.test", TXL_EXAMPLES, kTwentySteps, twenty); !e.empty()) {
    std::fprintf(stderr, "%s\n", e.c_str());
    return 1;
  }
  bool passed = false;
  std::uint32_t ticks = 0;
  const double one = best_ms(twenty, passed, ticks);
  std::printf("txltest: 20-step scenario, %.1f s of module time: %.2f ms (goal under 50 ms)%s\n",
              ticks * kTickMs / 1000.0, one, passed ? "" : " FAILED");

  std::vector<Scenario> examples;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(TXL_EXAMPLES))
    if (entry.path().extension() == ".test") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    if (std::string e = parse_scenarios(f.string(), examples); !e.empty()) {
      std::fprintf(stderr, "%s\n", e.c_str());
      return 1;
    }
  }
  const double all = best_ms(examples, passed, ticks);
  std::printf("txltest: %zu example scenarios in %zu files, %.1f s of module time: %.1f ms%s\n",
              examples.size(), files.size(), ticks * kTickMs / 1000.0, all, passed ? "" : " FAILED");
  for (const Scenario& s : examples) {
    Runner runner;
    runner.run(s);
    const auto start = Clock::now();
    const Outcome o = runner.run(s);
    std::printf("  %-14s %-70s %6.1f ms\n", fs::path(s.file).filename().string().c_str(), s.name.c_str(),
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    (void)o;
  }
  return 0;
}
