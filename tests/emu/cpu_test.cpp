// The CPU wrapper: the engine is a plain 68000, hooks see what they should,
// and guard pages end a run.
#include "emu/cpu.h"

#include <gtest/gtest.h>

namespace txl::emu {
namespace {

TEST(Cpu, SelfTestFindsAPlain68000) { EXPECT_EQ(self_test(), ""); }

TEST(Cpu, CallHookRunsBeforeTheInstructionAndStopLeavesThePcThere) {
  std::string error;
  auto cpu = Cpu::open(error);
  ASSERT_TRUE(cpu) << error;
  ASSERT_TRUE(cpu->map(0x1000, kPageSize, true));
  // moveq #5,d0; jsr $1100.w; moveq #7,d1; at $1100: rts
  const std::uint8_t code[] = {0x70, 0x05, 0x4E, 0xB8, 0x11, 0x00, 0x72, 0x07};
  ASSERT_TRUE(cpu->write(0x1000, code));
  ASSERT_TRUE(cpu->write16(0x1100, 0x4E75));
  cpu->set_a(7, 0x1800);
  int calls = 0;
  cpu->on_call(0x1100, 0x1100, [&](std::uint32_t a) {
    ++calls;
    EXPECT_EQ(a, 0x1100u);
    EXPECT_EQ(cpu->d(0), 5u);
    cpu->stop();
  });
  cpu->set_pc(0x1000);
  EXPECT_EQ(cpu->run(), RunEnd::kStopped);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(cpu->pc(), 0x1100u);
  std::uint32_t ret = 0;
  ASSERT_TRUE(cpu->read32(cpu->a(7), ret));
  EXPECT_EQ(ret, 0x1006u);
}

TEST(Cpu, UnmappedAndProtectedMemoryEndTheRun) {
  std::string error;
  auto cpu = Cpu::open(error);
  ASSERT_TRUE(cpu) << error;
  ASSERT_TRUE(cpu->map(0x1000, kPageSize, true));
  ASSERT_TRUE(cpu->map(0x3000, kPageSize, true));
  cpu->protect(0x3000, kPageSize, false);
  const struct {
    std::uint16_t words[2];
    std::uint32_t where;
  } cases[] = {
      {{0x2038, 0x2000}, 0x2000},  // move.l $2000.w,d0: the guard page
      {{0x21C0, 0x3000}, 0x3000},  // move.l d0,$3000.w: read-only page
      {{0x4EF8, 0x2000}, 0x2000},  // jmp $2000.w
  };
  for (const auto& c : cases) {
    const std::uint8_t bytes[6] = {static_cast<std::uint8_t>(c.words[0] >> 8),
                                   static_cast<std::uint8_t>(c.words[0]),
                                   static_cast<std::uint8_t>(c.words[1] >> 8),
                                   static_cast<std::uint8_t>(c.words[1]),
                                   0x4E,
                                   0x71};
    ASSERT_TRUE(cpu->write_code(0x1000, bytes));
    cpu->set_pc(0x1000);
    EXPECT_EQ(cpu->run(), RunEnd::kMemoryFault);
    EXPECT_EQ(cpu->fault_address(), c.where);
  }
}

}  // namespace
}  // namespace txl::emu
