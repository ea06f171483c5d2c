// Faults stop the channel, clear its run bit and show in its fault
// register; nothing a program does brings the module down.
#include <gtest/gtest.h>

#include <random>

#include "emu/module.h"
#include "tests/emu/fixture.h"

namespace txl::testing {
namespace {

void expect_fault(VirtualModule& m, int channel, emu::Fault fault, std::uint16_t line) {
  EXPECT_FALSE(m.module().channel_active(channel));
  EXPECT_EQ(m.reg(emu::fault_register(channel)), static_cast<std::uint16_t>(fault));
  EXPECT_EQ(m.reg(emu::fault_register(channel) + 1), line);
  EXPECT_EQ(m.reg(1) & (1 << (channel - 1)), 0);
  EXPECT_EQ(m.reg(m.store().status_register(channel)) & 0x8000, 0);
}

TEST(Faults, EachFaultStopsItsChannelWithItsCode) {
  const struct {
    const char* source;
    emu::Fault fault;
    std::uint16_t line;
  } cases[] = {
      {"R[1000] = 1\nR[R[1000] + 3000] = 5", emu::Fault::kRegisterRange, 2},
      {"R[1000] = 0\nR[1001] = R[R[1000]]", emu::Fault::kRegisterRange, 2},
      {"R[1000] = 0\nR[1001] = 5 / R[1000]", emu::Fault::kDivideByZero, 2},
      {"R[1000] = 20\nR[1001].(R[1000]) = TRUE", emu::Fault::kCheck, 2},
      {"DEEP:\nGOSUB DEEP", emu::Fault::kGuardPage, 2},
      {"R[1000] = 1\nR[1001] = CRC16(0, 2, 3)", emu::Fault::kBadParameter, 2},
  };
  for (const auto& c : cases) {
    VirtualModule m;
    m.load(3, c.source);
    m.run(10);
    SCOPED_TRACE(c.source);
    expect_fault(m, 3, c.fault, c.line);
  }
}

TEST(Faults, MachineCodeFaults) {
  const struct {
    std::vector<std::uint16_t> words;
    emu::Fault fault;
  } cases[] = {
      {{0x4AFC}, emu::Fault::kIllegalInstruction},          // illegal
      {{0x4C01, 0x2000}, emu::Fault::kIllegalInstruction},  // mulu.l: 68020 only
      {{0x46FC, 0x2700}, emu::Fault::kPrivilege},           // move #$2700,sr
      {{0x4E72, 0x2000}, emu::Fault::kPrivilege},           // stop
      {{0x21C0, 0x0300}, emu::Fault::kGuardPage},           // move.l d0,$300.w: the firmware is read-only
      {{0x4EB8, 0x0236}, emu::Fault::kBadCall},             // an entry that does not exist
      {{0x4EB8, 0x01FC}, emu::Fault::kBadCall},             // the middle of an entry
      {{0x4E42}, emu::Fault::kOtherException},              // trap #2
      {{0x4E56, 0xFFE0, 0x4E41, 0x5555}, emu::Fault::kIllegalInstruction},  // no such float operation
      {{0x60FE}, emu::Fault::kRunaway},                                     // bra.s * without RELINQ
  };
  for (const auto& c : cases) {
    VirtualModule m;
    m.load_words(1, with_check_word(c.words));
    m.run(10);
    SCOPED_TRACE(c.words[0]);
    expect_fault(m, 1, c.fault, 0);
  }
}

TEST(Faults, RandomCodeNeverBringsTheModuleDown) {
  std::mt19937 random(17);
  VirtualModule m;
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint16_t> words(64);
    for (auto& w : words) w = static_cast<std::uint16_t>(random());
    m.load_words(1 + round % 4, with_check_word(words));
    m.run(5);
  }
  // The module still runs programs afterwards.
  m.load(2, "R[100] = 42");
  m.run(5);
  EXPECT_EQ(m.reg(100), 42);
  EXPECT_EQ(m.reg(emu::fault_register(2)), 0);
}

TEST(Faults, AProgramThatDisagreesWithItsCheckWordNeverRuns) {
  const std::vector<std::uint16_t> good = compile_words("R[100] = 1\nTRANSMIT \"HELLO\"\nR[101] = 2\n");
  ASSERT_GT(good.size(), 12u);
  const struct {
    const char* damage;
    std::vector<std::uint16_t> words;
  } cases[] = {
      {"one bit of a code word",
       [&] {
         auto w = good;
         w[3] ^= 0x0100;
         return w;
       }()},
      {"two words exchanged (the same sum)",
       [&] {
         auto w = good;
         std::swap(w[2], w[5]);
         return w;
       }()},
      {"the check word",
       [&] {
         auto w = good;
         w.back() ^= 1;
         return w;
       }()},
      {"the last word lost", {good.begin(), good.end() - 1}},
      {"a word more",
       [&] {
         auto w = good;
         w.push_back(0);
         w.push_back(0x4E75);
         return w;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    VirtualModule m;
    m.load_words(2, c.words);
    m.run(10);
    expect_fault(m, 2, emu::Fault::kCheckWord, 0);
    EXPECT_EQ(m.reg(100), 0);
    EXPECT_EQ(m.sent(2), "");
  }
  VirtualModule m;  // and the program as compiled runs
  m.load_words(2, good);
  m.run(10);
  EXPECT_EQ(m.reg(emu::fault_register(2)), 0);
  EXPECT_EQ(m.reg(101), 2);
  EXPECT_EQ(m.sent(2), "HELLO");
}

TEST(Faults, ARunBitWithoutAProgramStartsNothing) {
  VirtualModule m;
  m.set(1, 0x8);
  m.run(5);
  EXPECT_FALSE(m.module().channel_active(4));
  EXPECT_EQ(m.reg(1), 0x8);  // kept as written
  EXPECT_EQ(m.reg(emu::fault_register(4)), 0);
}

// A start or stop for a channel the module does not have (a front end
// passing on a master's number) changes nothing; the channels run on.
TEST(Faults, CommandsForNoSuchChannelAreIgnored) {
  VirtualModule m;
  m.load(1, "LOOP: R[100] = R[100] + 1\n  DELAY 1\n  GOTO LOOP\n");
  m.run(5);
  for (int channel : {0, -1, emu::kChannels + 1}) {
    m.module().stop_channel(channel);
    m.module().start_channel(channel);
  }
  const std::uint16_t before = m.reg(100);
  m.run(5);
  EXPECT_TRUE(m.module().channel_active(1));
  EXPECT_GT(m.reg(100), before);
}

}  // namespace
}  // namespace txl::testing
