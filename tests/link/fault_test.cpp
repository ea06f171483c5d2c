// A Sy/Max link over a line that drops and corrupts bytes (txlsim
// --faults): every request either succeeds with exactly the right data or
// fails with one of the link's texts, within the reply timeout.  Prints its
// figures; with the 8-bit BCC it also prints how many corrupted replies the
// weaker check let through (a figure, not an assertion).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>

#include "link/link.h"
#include "tests/link/programs.h"

namespace txl::link {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kOperations = 300;
constexpr int kArea = 64;  // registers 1000..1063
constexpr int kFirst = 1000;
constexpr int kTimeoutTicks = 50;

bool known_text(const std::string& t) {
  static const std::set<std::string> texts = {
      "Read reply timeout",  "Write reply timeout",        "Bad Reply Route",     "Bad transnum on reply",
      "Write reply invalid", "Buffer shortage, try again", "Read reply too short"};
  return texts.count(t) != 0 || t.rfind("Can't deal with Reply Opcode 0x", 0) == 0 || t.rfind("(", 0) == 0;
}

struct Figures {
  int successes = 0;
  int wrong_data = 0;
  std::map<std::string, int> failures;
  double longest_ms = 0;
};

Figures run(bool crc, std::uint32_t seed) {
  testing::TempDir dir;
  std::vector<std::string> args = {"--link",   dir.path() + "/m",
                                   "--baud",   "115200",
                                   "--faults", "drop=0.005,corrupt=0.005,seed=" + std::to_string(seed)};
  if (crc) args.push_back("--crc");
  testing::SimProcess sim(args);
  Figures f;
  EXPECT_FALSE(sim.where().empty());
  LinkHandle* h = OpenSymax(sim.where().c_str(), 0, Route{});
  EXPECT_NE(h, nullptr);
  if (h == nullptr) return f;
  SetLineParameters(h, 9600, 1, 1, kTimeoutTicks, 8);
  SetSymaxOptions(h, crc, 0);

  // What each register may hold: its last written value, and the values of
  // writes that failed after it (they may or may not have been carried out).
  std::vector<std::set<std::uint16_t>> may_hold(kArea, std::set<std::uint16_t>{0});
  std::mt19937 rng(seed);
  std::uint16_t next_value = 1;
  for (int op = 0; op < kOperations; ++op) {
    const int count = std::uniform_int_distribution<int>(1, 24)(rng);
    const int offset = std::uniform_int_distribution<int>(0, kArea - count)(rng);
    const bool write = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    std::uint16_t words[128];
    if (write) {
      for (int i = 0; i < count; ++i) words[i] = next_value++;
    }
    const auto t0 = Clock::now();
    const int r = write ? WriteRegisters(h, kFirst + offset, count, words)
                        : ReadRegisters(h, kFirst + offset, count, words);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    f.longest_ms = std::max(f.longest_ms, ms);
    if (r == 0) {
      const std::string text = LinkErrorText(h);
      ++f.failures[text];
      EXPECT_TRUE(known_text(text)) << text;
      if (write) {
        for (int i = 0; i < count; ++i) may_hold[static_cast<std::size_t>(offset + i)].insert(words[i]);
      }
      continue;
    }
    ++f.successes;
    if (write) {
      EXPECT_EQ(r, count);
      for (int i = 0; i < count; ++i) may_hold[static_cast<std::size_t>(offset + i)] = {words[i]};
    } else {
      bool right = r == count;
      for (int i = 0; right && i < count; ++i) {
        auto& s = may_hold[static_cast<std::size_t>(offset + i)];
        right = s.count(words[i]) != 0;
      }
      if (right) {
        for (int i = 0; i < count; ++i) may_hold[static_cast<std::size_t>(offset + i)] = {words[i]};
      } else {
        ++f.wrong_data;
      }
    }
  }
  CloseLink(h);
  return f;
}

void print(const char* name, const Figures& f) {
  std::printf("%s: %d operations, %d succeeded, %d read wrong data, longest wait %.1f ms\n", name,
              kOperations, f.successes, f.wrong_data, f.longest_ms);
  for (const auto& [text, n] : f.failures) std::printf("  %4d failed: %s\n", n, text.c_str());
}

TEST(FaultyLine, CrcEitherRightOrAKnownFailure) {
  const Figures f = run(true, 11);
  print("CRC-16", f);
  EXPECT_EQ(f.wrong_data, 0);
  EXPECT_GT(f.successes, kOperations / 2);
  // The reply timeout is 50 ticks of 10 ms; the margin covers a loaded
  // machine and the sanitizer build.
  EXPECT_LT(f.longest_ms, 500 + 300);
}

TEST(FaultyLine, BccFigures) {
  const Figures f = run(false, 11);
  print("BCC", f);
  // Undetected corruption shows as wrong data, or as a failure that only a
  // frame changed on the way can cause (a module refusing a request, a
  // reply that makes no sense).
  int through = f.wrong_data;
  for (const auto& [text, n] : f.failures) {
    if (text != "Read reply timeout" && text != "Write reply timeout") through += n;
  }
  std::printf("BCC let %d corrupted frames through\n", through);
  EXPECT_LT(f.longest_ms, 500 + 300);
}

}  // namespace
}  // namespace txl::link
