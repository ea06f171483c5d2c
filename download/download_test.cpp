// The download register sequence against a fake module that logs every
// request, and the object file reader.
#include "download/download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace txl::download {
namespace {

// Registers and the little behaviour download relies on: (channel, 0) to
// 2049-2050 halts a channel, 8188 + channel keeps the status location when
// the module has flexible status registers, 8188 keeps autostart bits when
// it supports autostart.  Every request is logged as "R first count" or
// "W first v1 v2 ...".
class FakeModule final : public RegisterAccess {
 public:
  bool flexible = true;
  bool autostart_kept = true;
  bool halts = true;          // false: the running bit never clears
  bool banked = false;        // program registers 2050..7049 of the selected channel
  int fail_reads_of = 0;      // reads of this register fail
  int fail_writes_at = 0;     // writes starting here fail ...
  int write_failures = 1000;  // ... this many times, then work
  std::map<int, int> garble;  // register -> how many more writes to it arrive garbled
  std::map<int, std::set<int>>
      garble_reads;  // register -> which of its reads (from 0) come back garbled (read n: bit n % 16 flipped)
  int misplace_at = 0;    // the next write starting here lands ...
  int misplace_to = 0;    // ... starting here instead (once) ...
  int misplace_skip = 0;  // ... after this many writes there landed right
  std::map<int, std::uint16_t> regs;
  std::vector<std::string> log;

  FakeModule() {
    for (int c = 1; c <= 4; ++c) regs[2 * c] = kRunningBit;
  }

  // The map key of a register: a program register of a banked module per channel.
  int key(int reg) const { return banked && reg >= 2050 && reg <= 7049 ? reg + 100000 * regs.at(2049) : reg; }
  std::uint16_t program(int channel, int reg) { return regs[reg + 100000 * channel]; }

  int read(int first, int count, std::uint16_t* words) override {
    log.push_back("R " + std::to_string(first) + " " + std::to_string(count));
    if (first == fail_reads_of) return 0;
    for (int i = 0; i < count; ++i) {
      words[i] = regs[key(first + i)];
      const int n = reads_of[first + i]++;
      if (garble_reads[first + i].contains(n)) words[i] ^= static_cast<std::uint16_t>(1u << (n % 16));
    }
    return count;
  }
  int write(int first, int count, const std::uint16_t* words) override {
    std::string entry = "W " + std::to_string(first);
    for (int i = 0; i < count; ++i) entry.append(" ").append(std::to_string(words[i]));
    log.push_back(entry);
    if (first == fail_writes_at && write_failures > 0) {
      --write_failures;
      return 0;
    }
    if (first == 2049 && count == 2 && words[1] == 0 && halts) regs[2 * words[0]] = 0;
    if (first == misplace_at && misplace_skip-- == 0) {
      misplace_at = 0;
      first = misplace_to;
    }
    for (int i = 0; i < count; ++i) {
      const int reg = first + i;
      if (reg > 8188 && reg <= 8192 && !flexible) continue;
      if (reg == 8188 && !autostart_kept) continue;
      std::uint16_t v = words[i];
      if (garble[reg] > 0) {
        --garble[reg];
        v ^= 0x0100;
      }
      regs[key(reg)] = v;
    }
    return count;
  }
  std::string error_text() override { return "Read reply timeout"; }

 private:
  std::map<int, int> reads_of;  // register -> reads of it so far
};

// Records what the user would see; answers questions as told.
class RecordingFrontEnd final : public DownloadFrontEnd {
 public:
  bool go_on_without_flexible = true;
  int continuations_allowed = 0;
  std::vector<std::string> events;

  bool flexible_status_missing(int requested, int status_register) override {
    add("flexible? " + std::to_string(requested) + " -> " + std::to_string(status_register));
    return go_on_without_flexible;
  }
  void status_location(int r) override { add("status " + std::to_string(r)); }
  void sending(int first, int last) override { sent_blocks.push_back({first, last}); }
  bool continue_in_channel(int next) override {
    add("continue? " + std::to_string(next));
    return continuations_allowed-- > 0;
  }
  void continuing(int c) override { add("continuing " + std::to_string(c)); }
  void transmitted(int words) override { add("transmitted " + std::to_string(words)); }
  void starting(int c) override { add("starting " + std::to_string(c)); }
  void start_fault(int c, int fault, int line) override {
    add("fault " + std::to_string(c) + ": " + std::to_string(fault) + " at line " + std::to_string(line));
  }
  void autostart_missing() override { add("no autostart"); }
  void halt_failed(int c, const std::string& reason) override {
    add("can't halt " + std::to_string(c) + ": " + reason);
  }
  void write_failed(const std::string& reason) override { add("write failed: " + reason); }
  void too_long() override { add("too long"); }
  void checking(int first, int last) override { checked_blocks.push_back({first, last}); }
  void verify_failed(const std::string& reason) override { add("verify failed: " + reason); }

  std::vector<std::pair<int, int>> sent_blocks;
  std::vector<std::pair<int, int>> checked_blocks;

 private:
  void add(const std::string& e) { events.push_back(e); }
};

// An object file holding `words` (low byte first) and `extra` odd bytes.
ObjectFile object_of(const std::vector<std::uint16_t>& words, int extra = 0) {
  std::FILE* f = std::tmpfile();
  for (std::uint16_t w : words) {
    std::fputc(w & 0xFF, f);
    std::fputc(w >> 8, f);
  }
  for (int i = 0; i < extra; ++i) std::fputc(0x5A, f);
  std::rewind(f);
  return ObjectFile(f);
}

std::vector<std::uint16_t> numbered(int n) {
  std::vector<std::uint16_t> w(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) w[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i + 1);
  return w;
}

DownloadSettings loader(int channel, int status, bool autostart = false, int halt = 1) {
  return {channel, status, autostart, halt, kLoaderVariant, true};
}

TEST(Download, SmallObjectFollowsTheWholeRegisterSequence) {
  FakeModule m;
  RecordingFrontEnd ui;
  ObjectFile obj = object_of({0x4EB8, 0x0230, 0x1234}, 1);  // the odd byte is ignored
  ASSERT_EQ(run_download(m, obj, loader(2, 4, true), ui), DownloadResult::kDone);
  EXPECT_EQ(m.log, (std::vector<std::string>{"W 2049 2 0", "W 8190 4", "R 8190 1", "R 4 1",
                                             "W 2051 20152 560 4660", "R 2051 3", "W 2050 6", "R 8188 1",
                                             "W 8188 2", "R 8188 1", "R 1 1", "W 1 2", "R 8163 2"}));
  EXPECT_EQ(ui.events, (std::vector<std::string>{"status 4", "transmitted 3", "starting 2"}));
  EXPECT_EQ(ui.sent_blocks, (std::vector<std::pair<int, int>>{{2051, 2053}}));
}

TEST(Download, FullChannelBlocksPerVariant) {
  struct Case {
    DownloadVariant variant;
    int blocks;
    std::pair<int, int> last_block;
  };
  for (const Case& c : {Case{kLoaderVariant, 50, {6951, 7049}}, Case{kUtilityVariant, 78, {6979, 7049}}}) {
    FakeModule m;
    RecordingFrontEnd ui;
    ObjectFile obj = object_of(numbered(4999));
    DownloadSettings s = loader(1, 2);
    s.variant = c.variant;
    ASSERT_EQ(run_download(m, obj, s, ui), DownloadResult::kDone);
    ASSERT_EQ(ui.sent_blocks.size(), static_cast<std::size_t>(c.blocks));
    EXPECT_EQ(ui.sent_blocks.front(), std::make_pair(2051, 2050 + c.variant.block_words));
    EXPECT_EQ(ui.sent_blocks.back(), c.last_block);
    EXPECT_EQ(m.regs[2051], 1);
    EXPECT_EQ(m.regs[7049], 4999);
    EXPECT_EQ(m.regs[2050], 9998);
    EXPECT_EQ(ui.events, (std::vector<std::string>{"status 2", "transmitted 4999"}));
  }
}

TEST(Download, LongObjectContinuesIntoTheNextChannel) {
  for (const DownloadVariant& v : {kLoaderVariant, kUtilityVariant}) {
    FakeModule m;
    RecordingFrontEnd ui;
    ui.continuations_allowed = 1;
    ObjectFile obj = object_of(numbered(5001));
    DownloadSettings s = loader(2, 4);
    s.variant = v;
    s.verify = false;
    ASSERT_EQ(run_download(m, obj, s, ui), DownloadResult::kDone);
    EXPECT_EQ(ui.events,
              (std::vector<std::string>{"status 4", "continue? 3", "continuing 3", "transmitted 5001"}));
    const std::string continuation = v.continuation_clears_length ? "W 2049 3 0" : "W 2049 3";
    const std::vector<std::string> tail(m.log.end() - 7, m.log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{continuation, "W 2050 5000 5001", "W 2049 2", "W 2050 10002",
                                              "R 8188 1", "W 8188 0", "R 8188 1"}));
  }
}

TEST(Download, TooLongWhenNotAllowedOrPastChannelFour) {
  struct Case {
    int channel;
    int allowed;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {1, 0, {"status 2", "continue? 2", "too long"}},
      {4, 1, {"status 8", "too long"}},  // no question: there is no channel 5
  };
  for (const Case& c : cases) {
    FakeModule m;
    RecordingFrontEnd ui;
    ui.continuations_allowed = c.allowed;
    ObjectFile obj = object_of(numbered(5000));
    EXPECT_EQ(run_download(m, obj, loader(c.channel, 2 * c.channel), ui), DownloadResult::kTooLong);
    EXPECT_EQ(ui.events, c.events);
    EXPECT_EQ(m.log.back().rfind("W 6951 ", 0), 0u) << "nothing written after the full channel";
  }
}

TEST(Download, ThirdChannelOfAFourChannelLoad) {
  FakeModule m;
  RecordingFrontEnd ui;
  ui.continuations_allowed = 3;
  ObjectFile obj = object_of(numbered(4999 + 5000 + 1));
  DownloadSettings s = loader(1, 2);
  s.verify = false;
  ASSERT_EQ(run_download(m, obj, s, ui), DownloadResult::kDone);
  EXPECT_EQ(ui.events, (std::vector<std::string>{"status 2", "continue? 2", "continuing 2", "continue? 3",
                                                 "continuing 3", "transmitted 10000"}));
  EXPECT_EQ(m.regs[2050], 20000);
}

TEST(Download, HaltsTheRangeFromTheTopDown) {
  struct Case {
    int channel;
    int halt_channels;
    std::vector<std::string> halts;
  };
  const Case cases[] = {
      {2, 3, {"W 2049 4 0", "W 2049 3 0", "W 2049 2 0"}},
      {3, 9, {"W 2049 4 0", "W 2049 3 0"}},  // never past channel 4
      {1, 1, {"W 2049 1 0"}},
      {1, 0, {}},
      {1, -1, {}},
  };
  for (const Case& c : cases) {
    FakeModule m;
    for (int ch = 1; ch <= 4; ++ch) m.regs[2 * ch] = 0;
    RecordingFrontEnd ui;
    ObjectFile obj = object_of({7});
    ASSERT_EQ(run_download(m, obj, loader(c.channel, 2 * c.channel, false, c.halt_channels), ui),
              DownloadResult::kDone);
    std::vector<std::string> halts;
    for (const std::string& e : m.log) {
      if (e.rfind("W 2049 ", 0) == 0 && e.size() > 9) halts.push_back(e);
    }
    EXPECT_EQ(halts, c.halts) << c.channel << " " << c.halt_channels;
  }
}

TEST(Download, ModuleWithoutFlexibleStatusRegisters) {
  for (bool go_on : {true, false}) {
    FakeModule m;
    m.flexible = false;
    RecordingFrontEnd ui;
    ui.go_on_without_flexible = go_on;
    ObjectFile obj = object_of({1, 2});
    EXPECT_EQ(run_download(m, obj, loader(2, 100), ui),
              go_on ? DownloadResult::kDone : DownloadResult::kDeclined);
    EXPECT_EQ(m.log[3], "R 4 1") << "polls 2 x channel";
    EXPECT_EQ(ui.events.front(), "flexible? 100 -> 4");
    EXPECT_EQ(ui.sent_blocks.empty(), !go_on);
  }
}

TEST(Download, HaltFailures) {
  {
    FakeModule m;
    m.halts = false;
    RecordingFrontEnd ui;
    ObjectFile obj = object_of({1});
    EXPECT_EQ(run_download(m, obj, loader(3, 6), ui), DownloadResult::kHaltFailed);
    EXPECT_EQ(ui.events,
              (std::vector<std::string>{"can't halt 3: Status register 6 still shows the program running"}));
    EXPECT_EQ(std::count(m.log.begin(), m.log.end(), "R 6 1"), kHaltPolls);
  }
  {
    FakeModule m;
    m.fail_reads_of = 6;
    RecordingFrontEnd ui;
    ObjectFile obj = object_of({1});
    EXPECT_EQ(run_download(m, obj, loader(3, 6), ui), DownloadResult::kHaltFailed);
    EXPECT_EQ(ui.events, (std::vector<std::string>{"can't halt 3: Read reply timeout"}));
  }
}

// A block whose write fails is sent again, up to three times; the fourth
// failure ends the download with the link's error text.
TEST(Download, FailedBlockWriteIsSentAgain) {
  struct Case {
    int failures;
    DownloadResult result;
    int sends;  // writes of the block
  };
  const Case cases[] = {{1, DownloadResult::kDone, 2},
                        {kWriteRetries, DownloadResult::kDone, kWriteRetries + 1},
                        {kWriteRetries + 1, DownloadResult::kWriteFailed, kWriteRetries + 1}};
  for (const Case& c : cases) {
    FakeModule m;
    m.fail_writes_at = 2151;
    m.write_failures = c.failures;
    RecordingFrontEnd ui;
    ObjectFile obj = object_of(numbered(300));
    EXPECT_EQ(run_download(m, obj, loader(1, 2), ui), c.result) << c.failures;
    const auto sends = std::count_if(m.log.begin(), m.log.end(),
                                     [](const std::string& e) { return e.rfind("W 2151 101 102 ", 0) == 0; });
    EXPECT_EQ(sends, c.sends) << c.failures;
    if (c.result == DownloadResult::kDone) {
      for (int r = 2051; r <= 2350; ++r) EXPECT_EQ(m.regs[r], r - 2050) << c.failures << " " << r;
      EXPECT_EQ(ui.events, (std::vector<std::string>{"status 2", "transmitted 300"})) << c.failures;
    } else {
      EXPECT_EQ(ui.events, (std::vector<std::string>{"status 2", "write failed: Read reply timeout"}));
      EXPECT_EQ(m.log.back().rfind("W 2151 101 102 ", 0), 0u) << "the failed block is the last request";
    }
  }
}

TEST(Download, Autostart) {
  struct Case {
    const char* name;
    bool autostart;
    bool kept;
    std::uint16_t run_bits;
    std::uint16_t bits_before;
    std::vector<std::string> tail;
    std::vector<std::string> events;
    std::uint16_t fault = 0;  // what the channel's fault register reads after the start
  };
  const Case cases[] = {
      {"start",
       true,
       true,
       0x0001,
       0x0004,
       {"W 8188 6", "R 8188 1", "R 1 1", "W 1 3", "R 8163 2"},
       {"starting 2"}},
      {"start, refused",
       true,
       true,
       0x0001,
       0x0004,
       {"W 8188 6", "R 8188 1", "R 1 1", "W 1 3", "R 8163 2"},
       {"starting 2", "fault 2: 12 at line 0"},
       12},
      {"already running", true, true, 0x0002, 0, {"W 8188 2", "R 8188 1", "R 1 1"}, {}},
      {"no autostart", false, true, 0, 0x0006, {"W 8188 4", "R 8188 1"}, {}},
      {"not equipped", true, false, 0, 0, {"W 8188 2", "R 8188 1"}, {"no autostart"}},
  };
  for (const Case& c : cases) {
    FakeModule m;
    m.autostart_kept = c.kept;
    m.regs[1] = c.run_bits;
    m.regs[8188] = c.bits_before;
    m.regs[8163] = c.fault;
    RecordingFrontEnd ui;
    ObjectFile obj = object_of({1});
    ASSERT_EQ(run_download(m, obj, loader(2, 4, c.autostart), ui), DownloadResult::kDone) << c.name;
    const std::vector<std::string> tail(m.log.end() - static_cast<long>(c.tail.size()), m.log.end());
    EXPECT_EQ(tail, c.tail) << c.name;
    const std::vector<std::string> events(ui.events.begin() + 2, ui.events.end());
    EXPECT_EQ(events, c.events) << c.name;
  }
}

TEST(Download, FailedAutostartReadWritesNothingBack) {
  FakeModule m;
  m.fail_reads_of = 8188;
  m.regs[8188] = 0x0009;
  RecordingFrontEnd ui;
  ObjectFile obj = object_of({1});
  ASSERT_EQ(run_download(m, obj, loader(1, 2, true), ui), DownloadResult::kDone);
  EXPECT_EQ(m.regs[8188], 0x0009);
  EXPECT_EQ(m.log.back(), "R 8188 1");
  EXPECT_EQ(ui.events.back(), "no autostart");
}

// The requests after the last code block of numbered(300) with the loader's blocks.
std::vector<std::string> after_code(const std::vector<std::string>& log) {
  const auto last_code =
      std::find_if(log.begin(), log.end(), [](const std::string& e) { return e.rfind("W 2251 ", 0) == 0; });
  return last_code == log.end() ? std::vector<std::string>{}
                                : std::vector<std::string>(last_code + 1, log.end());
}

// The writes among them, but for the load channel's.
std::vector<std::string> rewrites(const std::vector<std::string>& log) {
  std::vector<std::string> writes;
  for (const std::string& e : after_code(log)) {
    if (e.rfind("W 2", 0) == 0 && e.rfind("W 2049", 0) != 0) writes.push_back(e);
  }
  return writes;
}

// The verify reads every code word back; words that read back wrong twice
// are written again (in short pieces from the first to the last of them) and
// the channel is read back again in a further pass, up to kVerifyPasses in
// all; what still differs in the last pass, or a program area that cannot
// be read, fails the download before the length is recorded.
TEST(Download, VerifyRewritesWhatReadsBackWrong) {
  struct Case {
    const char* name;
    std::map<int, int> garble;
    int fail_reads_of;
    DownloadResult result;
    std::vector<std::string> rewrites;  // writes after the last code block
    int passes;                         // reads of the first block
    const char* failure;
  };
  const Case cases[] = {
      {"clean", {}, 0, DownloadResult::kDone, {"W 2050 600"}, 1, nullptr},
      {"garbled once",
       {{2100, 1}, {2102, 1}, {2300, 1}},
       0,
       DownloadResult::kDone,
       {"W 2100 50 51 52", "W 2300 250", "W 2050 600"},
       2,
       nullptr},
      {"garbled far apart in one block",
       {{2060, 1}, {2140, 1}},
       0,
       DownloadResult::kDone,
       {"W 2060 10", "W 2140 90", "W 2050 600"},  // not the 79 words between
       2,
       nullptr},
      {"garbled for good",
       {{2349, 9}},
       0,
       DownloadResult::kVerifyFailed,
       std::vector<std::string>(kVerifyPasses - 1, "W 2349 299"),
       kVerifyPasses,
       "Verify failed: registers 2349..2349 of channel 1 differ from the object"},
      {"unreadable", {}, 2176, DownloadResult::kVerifyFailed, {}, 1, "Verify failed: Read reply timeout"},
  };
  for (const Case& c : cases) {
    FakeModule m;
    m.garble = c.garble;
    m.fail_reads_of = c.fail_reads_of;
    RecordingFrontEnd ui;
    ObjectFile obj = object_of(numbered(300));
    ASSERT_EQ(run_download(m, obj, loader(1, 2), ui), c.result) << c.name;
    for (int r = 2051; r <= 2350 && c.result == DownloadResult::kDone; ++r) {
      EXPECT_EQ(m.regs[r], r - 2050) << c.name << " " << r;
    }
    EXPECT_EQ(rewrites(m.log), c.rewrites) << c.name;
    EXPECT_EQ(std::count(m.log.begin(), m.log.end(), "R 2051 125"), c.passes) << c.name;
    if (c.failure != nullptr) {
      EXPECT_EQ(ui.events.back(), std::string("verify failed: ") + c.failure) << c.name;
      EXPECT_EQ(std::count(m.log.begin(), m.log.end(), "W 2050 600"), 0) << c.name << ": no length recorded";
    }
  }
  FakeModule m;
  m.fail_reads_of = 2051;
  RecordingFrontEnd ui;
  ObjectFile obj = object_of(numbered(3));
  EXPECT_EQ(run_download(m, obj, loader(1, 2), ui), DownloadResult::kVerifyFailed);
  EXPECT_EQ(std::count(m.log.begin(), m.log.end(), "R 2051 3"), kVerifyTries);
}

// A difference is read a second time before it counts: a value garbled on
// its way back reads right then and is not written again, nor does it cost
// another pass.
TEST(Download, VerifyRewritesNothingThatReadsRightTheSecondTime) {
  struct Case {
    const char* name;
    std::map<int, int> garble;
    std::map<int, std::set<int>> garble_reads;
    std::vector<std::string> verify;  // the requests between the last code block and the length
  };
  const Case cases[] = {
      {"garbled on the way back", {}, {{2150, {0}}}, {"R 2051 125", "R 2150 1", "R 2176 125", "R 2301 50"}},
      {"damage and a garbled read in one block",
       {{2100, 1}},
       {{2160, {0}}},
       {"R 2051 125", "R 2100 61", "W 2100 50", "R 2176 125", "R 2301 50",  // the first pass
        "R 2051 125", "R 2176 125", "R 2301 50"}},
      {"garbled differently on two reads",
       {},
       {{2150, {0, 1}}},
       {"R 2051 125", "R 2150 1", "R 2150 1", "R 2176 125", "R 2301 50"}},
      {"garbled in the second pass",
       {{2100, 1}},
       {{2150, {1}}},
       {"R 2051 125", "R 2100 1", "W 2100 50", "R 2176 125", "R 2301 50",  // the first pass
        "R 2051 125", "R 2150 1", "R 2176 125", "R 2301 50"}},
  };
  for (const Case& c : cases) {
    FakeModule m;
    m.garble = c.garble;
    m.garble_reads = c.garble_reads;
    RecordingFrontEnd ui;
    ObjectFile obj = object_of(numbered(300));
    ASSERT_EQ(run_download(m, obj, loader(1, 2), ui), DownloadResult::kDone) << c.name;
    std::vector<std::string> verify = after_code(m.log);
    verify.erase(std::find(verify.begin(), verify.end(), "W 2050 600"), verify.end());
    EXPECT_EQ(verify, c.verify) << c.name;
    for (int r = 2051; r <= 2350; ++r) EXPECT_EQ(m.regs[r], r - 2050) << c.name << " " << r;
  }
}

// A rewrite that also writes registers outside its range (a register number
// garbled on the way, a value split in two) damages registers already
// checked; the next pass over the whole channel finds and mends them.
TEST(Download, VerifyFindsARewriteThatLandedElsewhere) {
  struct Case {
    const char* name;
    int garbled;  // register damaged on its first write, whose rewrite lands ...
    int lands;    // ... here instead
    std::vector<std::string> rewrites;
  };
  const Case cases[] = {
      {"in a block already checked", 2320, 2060, {"W 2320 270", "W 2060 10", "W 2320 270", "W 2050 600"}},
      {"one register further", 2100, 2101, {"W 2100 50", "W 2100 50 51", "W 2050 600"}},
  };
  for (const Case& c : cases) {
    FakeModule m;
    m.garble = {{c.garbled, 1}};
    m.misplace_at = c.garbled;
    m.misplace_to = c.lands;
    RecordingFrontEnd ui;
    ObjectFile obj = object_of(numbered(300));
    ASSERT_EQ(run_download(m, obj, loader(1, 2), ui), DownloadResult::kDone) << c.name;
    for (int r = 2051; r <= 2350; ++r) EXPECT_EQ(m.regs[r], r - 2050) << c.name << " " << r;
    EXPECT_EQ(rewrites(m.log), c.rewrites) << c.name;
    EXPECT_EQ(ui.checked_blocks.size(), 9u) << c.name << ": three passes of three blocks";
  }
}

// Each channel of a long load is selected (its number alone to 2049) and
// read back; the load channel goes back to the first for the length.
TEST(Download, VerifyOfALoadOverTwoChannels) {
  FakeModule m;
  m.banked = true;
  m.garble = {{2051, 2}};  // the second code word of either channel
  RecordingFrontEnd ui;
  ui.continuations_allowed = 1;
  ObjectFile obj = object_of(numbered(5001));
  ASSERT_EQ(run_download(m, obj, loader(2, 4), ui), DownloadResult::kDone);
  EXPECT_EQ(std::count(m.log.begin(), m.log.end(), "W 2051 1"), 1) << "channel 2 rewritten";
  const std::vector<std::string> tail(m.log.end() - 10, m.log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"R 2050 2", "W 2049 3", "R 2051 1", "W 2051 5001", "R 2050 2",
                                            "W 2049 2", "W 2050 10002", "R 8188 1", "W 8188 0", "R 8188 1"}));
  EXPECT_EQ(m.program(2, 2051), 1);
  EXPECT_EQ(m.program(2, 7049), 4999);
  EXPECT_EQ(m.program(3, 2050), 5000);
  EXPECT_EQ(m.program(3, 2051), 5001);
  EXPECT_EQ(ui.checked_blocks.front(), std::make_pair(2051, 2175));
  EXPECT_EQ(ui.checked_blocks.back(), std::make_pair(2050, 2051));
}

// A channel's selection lost on its way (the verify's "W 2049 3" landed
// at 2039): the verify reads the first channel's area against the second
// channel's words.  The difference is read again only after the channel
// is selected once more, so nothing is written into the wrong channel.
TEST(Download, VerifyOfALoadOverTwoChannelsSelectsTheChannelAgainBeforeItConfirms) {
  FakeModule m;
  m.banked = true;
  m.misplace_at = 2049;
  m.misplace_to = 2039;
  m.misplace_skip = 3;  // the halt, the continuation, the first channel's verify
  RecordingFrontEnd ui;
  ui.continuations_allowed = 1;
  ObjectFile obj = object_of(numbered(5001));
  ASSERT_EQ(run_download(m, obj, loader(2, 4), ui), DownloadResult::kDone);
  EXPECT_EQ(m.regs[2039], 3) << "the selection was misplaced";
  for (int r = 2051; r <= 7049; ++r) ASSERT_EQ(m.program(2, r), r - 2050) << r;
  EXPECT_EQ(m.program(2, 2050), 10002);
  EXPECT_EQ(m.program(3, 2050), 5000);
  EXPECT_EQ(m.program(3, 2051), 5001);
  EXPECT_EQ(std::count(m.log.begin(), m.log.end(), "W 2050 5000 5001"), 1) << "written again";
}

TEST(Download, NoVerifyReadsNoCodeBack) {
  FakeModule m;
  RecordingFrontEnd ui;
  ObjectFile obj = object_of(numbered(300));
  DownloadSettings s = loader(1, 2);
  s.verify = false;
  ASSERT_EQ(run_download(m, obj, s, ui), DownloadResult::kDone);
  EXPECT_TRUE(std::none_of(m.log.begin(), m.log.end(),
                           [](const std::string& e) { return e.rfind("R 2", 0) == 0 && e != "R 2 1"; }));
  EXPECT_TRUE(ui.checked_blocks.empty());
}

TEST(ObjectFile, ReadsWordsLowByteFirstAndSeesTheEnd) {
  ObjectFile obj = object_of({0x0102, 0xA0B0}, 1);
  EXPECT_FALSE(obj.at_end());
  std::uint16_t w[4] = {};
  EXPECT_EQ(obj.read_words(w, 1), 1u);
  EXPECT_EQ(w[0], 0x0102);
  EXPECT_FALSE(obj.at_end());
  EXPECT_EQ(obj.read_words(w, 4), 1u);
  EXPECT_EQ(w[0], 0xA0B0);
  EXPECT_TRUE(obj.at_end());
  EXPECT_EQ(obj.read_words(w, 4), 0u);
}

}  // namespace
}  // namespace txl::download
