// The virtual module's registers: identification, run and status bits,
// flexible status registers, autostart bits, and what program loads leave
// in each channel's area, in the register sequences the download uses.
#include "sim/register_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/link/programs.h"

namespace txl::sim {
namespace {

using Words = std::vector<std::uint16_t>;

void put(RegisterStore& s, int first, const Words& w) { ASSERT_TRUE(s.write(first, w)); }

Words code(int n, std::uint16_t from) {
  Words w;
  for (int i = 0; i < n; ++i) w.push_back(static_cast<std::uint16_t>(from + i));
  return w;
}

// Streams words into registers the way the download does (blocks of
// `block`, from `first`, never past 7049).
void stream(RegisterStore& s, int first, const Words& w, int block) {
  std::size_t at = 0;
  int r = first;
  while (at < w.size()) {
    const std::size_t n = std::min<std::size_t>(
        {static_cast<std::size_t>(block), w.size() - at, static_cast<std::size_t>(kProgramLast + 1 - r)});
    put(s, r, Words(w.begin() + static_cast<long>(at), w.begin() + static_cast<long>(at + n)));
    at += n;
    r += static_cast<int>(n);
  }
}

TEST(RegisterStore, IdentificationAtStart) {
  ModuleConfig c;
  c.name = "TXL4 Pump";
  c.cts = 0x000A;
  RegisterStore s(c);
  Words w(13);
  ASSERT_TRUE(s.read(8176, 13, w.data()));
  EXPECT_EQ(w, (Words{0x8001, 'T' << 8 | 'X', 'L' << 8 | '4', ' ' << 8 | 'P', 'u' << 8 | 'm', 'p' << 8 | ' ',
                      0x2020, 0x2020, 0x2020, 0x2020, 0x2020, 0x000A, 0x9990}));
  EXPECT_EQ(s.get(8189), 2);
  EXPECT_EQ(s.get(8192), 8);
  EXPECT_EQ(s.get(1), 0);
  EXPECT_EQ(s.get(16384), 0);
  put(s, 8177, {0x4142});  // identification is read-only
  put(s, 8187, {0xFFFF});
  EXPECT_EQ(s.get(8177), 'T' << 8 | 'X');
  EXPECT_EQ(s.get(8187), 0x000A);
}

TEST(RegisterStore, RangesAreCheckedBeforeAnythingIsWritten) {
  RegisterStore s(ModuleConfig{});
  std::uint16_t w[2];
  EXPECT_FALSE(s.read(0, 1, w));
  EXPECT_FALSE(s.read(16384, 2, w));
  EXPECT_TRUE(s.read(16384, 1, w));
  EXPECT_FALSE(s.write(16384, Words{1, 2}));
  EXPECT_EQ(s.get(16384), 0);
  EXPECT_FALSE(s.write(1, Words{}));
}

TEST(RegisterStore, RunBitsHaltAndStatusRegisters) {
  RegisterStore s(ModuleConfig{});
  put(s, 2, {0x0123});
  put(s, 1, {0x0005});
  EXPECT_TRUE(s.running(1));
  EXPECT_FALSE(s.running(2));
  EXPECT_TRUE(s.running(3));
  EXPECT_EQ(s.get(2), 0x8123);
  EXPECT_EQ(s.get(6), 0x8000);
  put(s, 2, {0x0001});  // the run bit stays the module's
  EXPECT_EQ(s.get(2), 0x8001);
  put(s, 2049, {1, 0});  // halt channel 1
  EXPECT_FALSE(s.running(1));
  EXPECT_EQ(s.get(1), 0x0004);
  EXPECT_EQ(s.get(2), 0x0001);
  put(s, 1, {0x0000});
  EXPECT_FALSE(s.running(3));
  EXPECT_EQ(s.get(6), 0);
}

TEST(RegisterStore, FlexibleStatusRegistersAndAutostart) {
  RegisterStore flexible(ModuleConfig{});
  put(flexible, 1, {0x0001});
  put(flexible, 8189, {100});
  EXPECT_EQ(flexible.get(8189), 100);
  EXPECT_EQ(flexible.status_register(1), 100);
  EXPECT_EQ(flexible.get(100), 0x8000);
  EXPECT_EQ(flexible.get(2), 0);
  // Only a program register 2..2047 can hold a status register (the one
  // after it is the line-number register); any other place is refused and
  // the old one kept, so the module's own registers stay as they are.
  put(flexible, 1, {0x0003});
  for (const std::uint16_t place : {0, 1, 2048, 2049, 7000, 8188, 8190, 16384}) {
    put(flexible, 8190, {place});
    EXPECT_EQ(flexible.status_register(2), 4) << place;
    EXPECT_EQ(flexible.get(8190), 4) << place;
  }
  put(flexible, 8189, {8190});
  EXPECT_EQ(flexible.status_register(1), 100);
  EXPECT_EQ(flexible.get(8190), 4);
  EXPECT_EQ(flexible.get(8188), 0x9990);
  put(flexible, 8190, {2047});
  EXPECT_EQ(flexible.get(2047), 0x8000);
  put(flexible, 1, {0x0001});
  put(flexible, 8188, {0x0003});
  EXPECT_EQ(flexible.get(8188), 0x9993);
  put(flexible, 8188, {0x1230});
  EXPECT_EQ(flexible.get(8188), 0x9990);

  ModuleConfig c;
  c.flexible = false;
  c.autostart = false;
  RegisterStore fixed(c);
  EXPECT_EQ(fixed.get(8189), 0);
  put(fixed, 8189, {100});
  EXPECT_EQ(fixed.get(8189), 0);
  EXPECT_EQ(fixed.status_register(1), 2);
  put(fixed, 8188, {0x0003});
  EXPECT_EQ(fixed.get(8188), 0x9990);
}

TEST(RegisterStore, OneChannelLoadKeepsCodeNotLength) {
  RegisterStore s(ModuleConfig{});
  const Words w = code(4999, 0x100);
  put(s, 2049, {3, 0});
  stream(s, 2051, w, 64);
  put(s, 2050, {static_cast<std::uint16_t>(2 * w.size())});
  EXPECT_EQ(s.program(3), w);
  EXPECT_EQ(s.get(2050), 9998);
  EXPECT_TRUE(s.program(1).empty());
  put(s, 1, {0x0004});
  put(s, 2049, {3, 9998});  // channel and length in one block: no halt
  EXPECT_EQ(s.program(3), w);
  EXPECT_TRUE(s.running(3));
  put(s, 2049, {3, 0});  // a new load clears the area
  EXPECT_TRUE(s.program(3).empty());
}

// The first block's write went astray and comes again after the second:
// the program still starts at 2051, and holds what the registers read.
TEST(RegisterStore, CodeStartsAt2051WhateverBlockComesFirst) {
  RegisterStore s(ModuleConfig{});
  const Words w = code(200, 0x100);
  put(s, 2049, {1, 0});
  stream(s, 2151, Words(w.begin() + 100, w.end()), 64);
  stream(s, 2051, Words(w.begin(), w.begin() + 100), 64);
  put(s, 2050, {400});
  EXPECT_EQ(s.code_start(1), 2051);
  EXPECT_EQ(s.program(1), w);
  Words back(200);
  ASSERT_TRUE(s.read(2051, 200, back.data()));
  EXPECT_EQ(back, w);
}

TEST(RegisterStore, ObserversSeeRunBitsAndWritesAndAChannelEnds) {
  RegisterStore s(ModuleConfig{});
  std::vector<std::pair<int, bool>> runs;
  int writes = 0;
  s.set_observers([&](int ch, bool on) { runs.emplace_back(ch, on); }, [&] { ++writes; });
  put(s, 1, {0x0005});
  put(s, 1, {0x0004});
  put(s, 2049, {3, 0});  // the halt of a load
  EXPECT_EQ(runs, (std::vector<std::pair<int, bool>>{{1, true}, {3, true}, {1, false}, {3, false}}));
  EXPECT_EQ(writes, 3);
  EXPECT_EQ(s.code_start(3), 0);
  put(s, 2051, {0x4E71});
  EXPECT_EQ(s.code_start(3), 2051);
  put(s, 1, {0x000C});
  runs.clear();
  s.end_channel(3);  // its program ended: run bit and status bit 15 clear
  EXPECT_EQ(runs, (std::vector<std::pair<int, bool>>{{3, false}}));
  EXPECT_EQ(s.get(1), 0x0008);
  EXPECT_EQ(s.get(s.status_register(3)) & 0x8000, 0);
  EXPECT_NE(s.get(s.status_register(4)) & 0x8000, 0);
}

TEST(RegisterStore, ContinuationLoadsOfUtilityAndLoader) {
  const Words w = code(7000, 0x2000);
  const Words first(w.begin(), w.begin() + 4999), rest(w.begin() + 4999, w.end());
  {
    RegisterStore s(ModuleConfig{});  // the utility: (next, 0) to 2049-2050
    put(s, 2049, {1, 0});
    stream(s, 2051, first, 64);
    put(s, 2049, {2, 0});
    stream(s, 2050, rest, 64);
    put(s, 2049, {1});
    put(s, 2050, {14000});
    EXPECT_EQ(s.program(1), first);
    EXPECT_EQ(s.program(2), rest);
  }
  {
    RegisterStore s(ModuleConfig{});  // the loader: halts 2 then 1, then 2049 alone
    put(s, 2049, {2, 0});
    put(s, 2049, {1, 0});
    stream(s, 2051, first, 100);
    put(s, 2049, {2});
    stream(s, 2050, rest, 100);
    put(s, 2049, {1});
    put(s, 2050, {14000});
    EXPECT_EQ(s.program(1), first);
    EXPECT_EQ(s.program(2), rest);
    // Reads of the code registers give the selected channel's code; the
    // length word below the code stays a plain register.
    Words back(3);
    ASSERT_TRUE(s.read(2050, 3, back.data()));
    EXPECT_EQ(back, (Words{14000, first[0], first[1]}));
    put(s, 2049, {2});
    ASSERT_TRUE(s.read(2050, 3, back.data()));
    EXPECT_EQ(back, (Words{rest[0], rest[1], rest[2]}));
  }
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A symbolic link at CH<n>.TXC is replaced by the file, not written through.
TEST(RegisterStore, SavesTxcLayoutBesideAndRenamed) {
  namespace fs = std::filesystem;
  testing::TempDir dir;
  RegisterStore s(ModuleConfig{});
  put(s, 2049, {2, 0});
  put(s, 2051, {0x1234, 0xABCD});
  std::ofstream(dir.path() + "/victim") << "keep me";
  fs::create_symlink(dir.path() + "/victim", dir.path() + "/CH2.TXC");
  EXPECT_EQ(s.save_programs(dir.path()), "");
  EXPECT_EQ(contents(dir.path() + "/CH2.TXC"), std::string("\x34\x12\xCD\xAB"));
  EXPECT_FALSE(fs::is_symlink(dir.path() + "/CH2.TXC"));
  EXPECT_EQ(contents(dir.path() + "/victim"), "keep me");
  EXPECT_FALSE(fs::exists(dir.path() + "/CH1.TXC"));
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 2u);  // no temporary file left
  const std::string missing = dir.path() + "/missing";
  EXPECT_EQ(s.save_programs(missing), "cannot write " + missing + "/CH2.TXC: No such file or directory");
}

}  // namespace
}  // namespace txl::sim
