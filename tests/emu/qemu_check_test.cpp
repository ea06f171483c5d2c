// An independent judge of the CPU part: qemu-m68k -cpu m68000 runs the same
// code words in a small harness whose firmware entries RSUB, RSET, RELINQ
// and HALT are 68000 stubs over a register table; the registers a program
// leaves must match those it leaves on the emulated module.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "emu/module.h"
#include "tests/emu/fixture.h"
#include "tests/link/programs.h"

namespace txl::testing {
namespace {

constexpr int kFirst = 100;  // the registers compared: R[100] ... R[131]
constexpr int kCount = 32;

// The harness: the entry table at 0x01FA + 6k, the stubs, the code at
// 0x1000; the A5 area and the register table in a writable section.  HALT
// writes R[100..131] to standard output and exits.
std::string harness(const std::vector<std::uint16_t>& code) {
  std::string s =
      "\t.text\n\t.globl _start\n"
      "\t.org 0x01FA + 6*9\n\tjmp halt\n"
      "\t.org 0x01FA + 6*13\n\tjmp rsub\n"
      "\t.org 0x01FA + 6*14\n\tjmp rset\n"
      "\t.org 0x01FA + 6*15\n\trts\n"
      "\t.org 0x0400\n"
      "_start:\tlea a5data,%a5\n\tlea regs,%a0\n\tmove.w #7,98(%a0)\n\tmove.w #-3,100(%a0)\n\tjmp code\n"
      "rsub:\tmove.l %a0,-(%sp)\n\tmove.l %d7,-(%sp)\n\tmoveq #0,%d7\n\tmove.w 12(%sp),%d7\n\tsubq.l #1,%d7\n"
      "\tadd.l %d7,%d7\n\tlea regs,%a0\n\tmove.w 0(%a0,%d7.l),12(%sp)\n\tmove.l (%sp)+,%d7\n\tmove.l "
      "(%sp)+,%a0\n\trts\n"
      "rset:\tmove.l %a0,-(%sp)\n\tmove.l %d7,-(%sp)\n\tmoveq #0,%d7\n\tmove.w %d1,%d7\n\tadd.l %d7,%d7\n"
      "\tlea regs,%a0\n\tmove.w %d0,0(%a0,%d7.l)\n\tmove.l (%sp)+,%d7\n\tmove.l (%sp)+,%a0\n\trts\n"
      "halt:\tmoveq #4,%d0\n\tmoveq #1,%d1\n\tmove.l #regs+198,%d2\n\tmoveq #64,%d3\n\ttrap #0\n"
      "\tmoveq #1,%d0\n\tmoveq #0,%d1\n\ttrap #0\n"
      "\t.org 0x1000\ncode:\n";
  for (std::uint16_t w : code) {
    char line[32];
    std::snprintf(line, sizeof line, "\t.word 0x%04X\n", w);
    s += line;
  }
  s += "\t.data\na5data:\t.space 256\nregs:\t.space 4096\n";
  return s;
}

// R[100..131] after a run under qemu; empty when the harness did not run.
std::vector<std::uint16_t> run_under_qemu(const std::vector<std::uint16_t>& code) {
  TempDir dir;
  std::ofstream(dir.path() + "/h.s") << harness(code);
  const RunResult as =
      run_program("/usr/bin/m68k-linux-gnu-as", {"-m68000", "-o", dir.path() + "/h.o", dir.path() + "/h.s"});
  EXPECT_EQ(as.status, 0) << as.err;
  const RunResult ld = run_program("/usr/bin/m68k-linux-gnu-ld",
                                   {"-Ttext=0", "-Tdata=0x8000", "-z", "max-page-size=0x1000", "-e", "_start",
                                    "-o", dir.path() + "/h", dir.path() + "/h.o"});
  EXPECT_EQ(ld.status, 0) << ld.err;
  const RunResult run = run_program("/usr/bin/qemu-m68k", {"-cpu", "m68000", dir.path() + "/h"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::uint16_t> regs;
  for (std::size_t i = 0; i + 1 < run.out.size() && regs.size() < kCount; i += 2)
    regs.push_back(static_cast<std::uint16_t>(static_cast<std::uint8_t>(run.out[i]) << 8 |
                                              static_cast<std::uint8_t>(run.out[i + 1])));
  return regs;
}

std::vector<std::uint16_t> run_on_module(const std::vector<std::uint16_t>& code) {
  VirtualModule m;
  m.set(50, 7);
  m.set(51, static_cast<std::uint16_t>(-3));
  m.load_words(1, code);
  m.run(100);
  EXPECT_EQ(m.reg(emu::fault_register(1)), 0);
  std::vector<std::uint16_t> regs;
  for (int r = kFirst; r < kFirst + kCount; ++r) regs.push_back(m.reg(r));
  return regs;
}

TEST(QemuCheck, RegistersMatchForArithmeticAndControlFlow) {
  const struct {
    const char* source;
    std::vector<std::string> switches;
  } programs[] = {
      {"R[100] = 1+2*3 R[101] = R[50]-10 R[102] = -R[51] R[103] = ~0 R[104] = 300 * 300 R[105] = R[51] * "
       "R[50]",
       {}},
      {"R[100] = -7 / 2 R[101] = -7 % 2 R[102] = 7 / R[51] R[103] = R[51] % R[50] R[104] = 32767 * 3 / 7",
       {}},
      {"R[100] = 65534 / 2 R[101] = 65535 % 10 R[102] = R[51] / 3 R[103] = R[51] * R[51]", {"-U"}},
      {"R[100] = R[50] << 3 R[101] = R[51] >> 4 R[102] = X0FF0 & XFF00 | X0001 ^ X1111 R[103] = ABS(R[51])",
       {}},
      {"IF R[50] > 5 THEN R[100] = 1 ELSE R[100] = 2\nIF R[51] >= 0 THEN\n R[101] = 1\nELSE\n R[101] = "
       "2\nENDIF\n"
       "IF R[51] < R[50] AND NOT R[50] = 0 THEN R[102] = 3",
       {}},
      {"R[100] = 0 FOR R[101] = 1 TO 10\n R[100] = R[100] + R[101]\nNEXT\n"
       "FOR R[102] = 10 DOWNTO 1 STEP -3\n R[103] = R[103] + 1\nNEXT",
       {}},
      {"R[100] = 0 WHILE R[100] < 1000\n R[100] = R[100] + 7\nWEND\nREPEAT\n R[101] = R[101] + 1\nUNTIL "
       "R[101] = 5",
       {}},
      {"GOSUB ADD GOSUB ADD GOTO DONE\nADD: R[100] = R[100] + 10 GOSUB TWICE RETURN\nTWICE: R[101] = R[101] "
       "+ 2 RETURN\n"
       "DONE: R[102] = 1",
       {}},
      {"R[100] = X00FF R[100].16 = TRUE R[100].(R[50]+1) = FALSE R[101] = 5 R[102].1 = R[101].3 AND "
       "R[101].(1)\n"
       "SET R[103].4 TOGGLE R[103].(R[50]) CLEAR R[103].4",
       {}},
      {"FOR R[110] = 1 TO 16\n R[R[110] + 110] = R[110] * R[110] - R[110] / 3\nNEXT", {}},
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(p.source);
    const std::vector<std::uint16_t> code = compile_words(p.source, p.switches);
    ASSERT_FALSE(code.empty());
    const std::vector<std::uint16_t> judge = run_under_qemu(code);
    ASSERT_EQ(judge.size(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(run_on_module(code), judge);
  }
}

}  // namespace
}  // namespace txl::testing
