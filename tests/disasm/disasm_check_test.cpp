// The listing/disassembly check on hand-built code images: the words are
// known 68000 encodings written out by hand, nothing is assembled.
#include "tests/disasm/disasm_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace txl::disasm {
namespace {

std::vector<std::uint8_t> words(std::initializer_list<std::uint16_t> ws) {
  std::vector<std::uint8_t> out;
  for (std::uint16_t w : ws) {
    out.push_back(static_cast<std::uint8_t>(w >> 8));
    out.push_back(static_cast<std::uint8_t>(w));
  }
  return out;
}

struct Spelling {
  const char* mit;
  const char* mnemonic;
  const char* operands;
};

TEST(DisasmNormalise, BothSpellingsOfOneInstructionAgree) {
  const Spelling same[] = {
      {"movew #1,%a5@(142)", "move.w", "#1,LINE(a5)"},
      {"moveq #1,%d0", "moveq", "#1,d0"},
      {"moveq #-1,%d3", "moveq", "#-1,d3"},
      {"movew #-1,%d0", "move.w", "#65535,d0"},
      {"mulsw %d2,%d1", "muls", "d2,d1"},
      {"divuw %d1,%d0", "divu", "d1,d0"},
      {"andil #65535,%d0", "and.l", "#$ffff,d0"},
      {"movew %sp@+,%fp@(-8)", "move.w", "(sp)+,-8(a6)"},
      {"movew %d0,%sp@-", "move.w", "d0,-(sp)"},
      {"movew %sp@,%d0", "move.w", "(sp),d0"},
      {"addql #4,%sp", "addq.l", "#4,SP"},
      {"moveal %a5@(12),%a0", "move.l", "OUTPUT(a5),a0"},
      {"andw #32767,%d1", "and.w", "#4294934527,d1"},
      {"linkw %fp,#-32", "link", "a6,#-32"},
      {"eoriw #1,%d0", "eor.w", "#1,d0"},
      {"cmpiw #1,%d2", "cmp.w", "#1,d2"},
      {"jsr 0x2f0", "jsr", "MFUNC+6*4"},
      {"jsr 0x2ae", "jsr", "SET+6*9"},
      {"jsr 0x314", "jsr", "CHKCTS"},
      {"bset #3,%a5@(125)", "bset.b", "#3,TRNSRG(a5)"},
      {"chkw #15,%d1", "chk.w", "#15,d1"},
      {"exg %d0,%d1", "exg", "d0,d1"},
      {"movel %a5@(174),%d0", "move.l", "TIMER(a5),d0"},
      {"lsrw #8,%d0", "lsr.w", "#8,d0"},
      {"trap #1", "trap", "#1"},
      {"rts", "rts", ""},
      {"swap %d0", "swap", "d0"},
      {"movew #-32758,%d2", "move.w", "#$8000+10,d2"},
  };
  for (const Spelling& s : same) {
    auto a = normalise_mit(s.mit);
    auto b = normalise_motorola(s.mnemonic, s.operands);
    ASSERT_TRUE(a && b) << s.mit;
    EXPECT_EQ(*a, *b) << s.mit << " vs " << s.mnemonic << " " << s.operands;
  }
}

TEST(DisasmNormalise, DifferentInstructionsStayDifferent) {
  const Spelling differ[] = {
      {"subw %d1,%d0", "add.w", "d1,d0"},  {"mulsw %d2,%d1", "mulu", "d2,d1"},
      {"movew #1,%d0", "move.w", "#2,d0"}, {"movel %d0,%d1", "move.w", "d0,d1"},
      {"addw %d0,%d1", "add.w", "d1,d0"},  {"movew %sp@+,%d0", "move.w", "-(sp),d0"},
      {"jsr 0x248", "jsr", "RSET"},        {"movew %a5@(142),%d0", "move.w", "CHANL(a5),d0"},
      {"lsrw #7,%d0", "lsl.w", "#7,d0"},   {"movew #-32758,%d2", "move.w", "#$8000+11,d2"},
  };
  for (const Spelling& s : differ) {
    auto a = normalise_mit(s.mit);
    auto b = normalise_motorola(s.mnemonic, s.operands);
    ASSERT_TRUE(a && b) << s.mit;
    EXPECT_NE(*a, *b) << s.mit << " vs " << s.mnemonic << " " << s.operands;
  }
}

const char kStopListing[] =
    "\t.include \"txlinc.asm\"\n\t;\nSTART:\tmove.w\t#1,LINE(a5)\n\t.opt\tnopc\n\tjsr\tHALT\t;stop "
    "statement\n"
    "\t.opt\tpcf\n\t;\n\t.end\n";

TEST(DisasmCheck, AgreeingListingPasses) {
  EXPECT_EQ(check_listing("stop", kStopListing, words({0x3B7C, 0x0001, 0x008E, 0x4EB8, 0x0230})), "");
}

TEST(DisasmCheck, WrongWordIsNamedWithOffsetAndBothSpellings) {
  EXPECT_EQ(check_listing("stop", kStopListing, words({0x3B7C, 0x0001, 0x008E, 0x4EB8, 0x022A})),
            "stop: offset 0x0006: listing \"jsr\tHALT\t;stop statement\" but disassembly \"jsr 0x22a\"");
}

TEST(DisasmCheck, CodeWithoutListingLineFails) {
  EXPECT_EQ(check_listing("extra", kStopListing, words({0x3B7C, 0x0001, 0x008E, 0x4EB8, 0x0230, 0x4E75})),
            "extra: offset 0x000a: no listing line for disassembly \"rts\"");
}

TEST(DisasmCheck, ListingLineWithoutCodeAtTheEndFails) {
  std::string listing = std::string(kStopListing) + "\trts\n";
  EXPECT_NE(check_listing("short", listing, words({0x3B7C, 0x0001, 0x008E, 0x4EB8, 0x0230})), "");
}

// F[10] = 1.5 style code: the words after trap #1 are data lines.
const char kFloatListing[] =
    "\tlink\ta6,#-32\t;allocate fp registers\n\ttrap\t#1\t;floating point call\n"
    "\t.word\t$6700\t;fmove.s #1.500000e+00,fp0\n\t.long\t$3FC00000\t;1.500000e+00\n"
    "\tmove.l\t-4(a6),d1\t;move fp0 to d1\n\tunlk\ta6\t;deallocate fp registers\n";

TEST(DisasmCheck, DataAfterTrapIsComparedAsBytes) {
  EXPECT_EQ(check_listing("float", kFloatListing,
                          words({0x4E56, 0xFFE0, 0x4E41, 0x6700, 0x3FC0, 0x0000, 0x222E, 0xFFFC, 0x4E5E})),
            "");
  EXPECT_EQ(
      check_listing("float", kFloatListing,
                    words({0x4E56, 0xFFE0, 0x4E41, 0x6700, 0x3F80, 0x0000, 0x222E, 0xFFFC, 0x4E5E})),
      "float: offset 0x0008: listing \".long\t$3FC00000\t;1.500000e+00\" but the code holds $3F,$80,$00,$00");
}

TEST(DisasmCheck, WithdrawnLinesWithoutCodeAreAllowedBeforeTheirReplacement) {
  // A register reference tried as a bit test and withdrawn: its first line
  // stays in the listing, its word is overwritten by the comparison.
  const char listing[] =
      "\tmoveq\t#1,d0\t;load constant\n"
      "\tmoveq\t#1,d0\t;load constant\n\tmove.w\td0,-(sp)\t;push register number\n"
      "\t.opt\tnopc\n\tjsr\tRSUB\t;get register value\n\t.opt\tpcf\n\tmove.w\t(sp)+,d0\t;retrieve reg "
      "contents\n"
      "\tmoveq\t#3,d1\t;load "
      "constant\n\tcmp.w\td1,d0\n\tbgt.b\tL00001\n\tmoveq\t#0,d0\t;false\n\tbra.b\tL00002\n"
      "L00001:\tmoveq\t#1,d0\t;true\nL00002:\tbtst\t#0,d0\t;test result of logical expr\n";
  auto image = words({0x7001, 0x3F00, 0x4EB8, 0x0248, 0x301F, 0x7203, 0xB041, 0x6E04, 0x7000, 0x6002, 0x7001,
                      0x0800, 0x0000});
  EXPECT_EQ(check_listing("withdrawn", listing, image), "");
  // A branch to the wrong place is caught after the walk, by its label.
  image[15] = 0x02;
  EXPECT_EQ(
      check_listing("target", listing, image),
      "target: offset 0x000e: listing \"bgt.b\tL00001\" (L00001 at 0x14) but disassembly \"bgts 0x12\"");
}

TEST(DisasmCheck, LiteralBytesWithPadding) {
  const char listing[] = "\tbra.w\tL00002\n\t.byte\t$41,$42,$43,0\nL00002:\trts\n";
  EXPECT_EQ(check_listing("bytes", listing, words({0x6000, 0x0006, 0x4142, 0x4300, 0x4E75})), "");
}

}  // namespace
}  // namespace txl::disasm
