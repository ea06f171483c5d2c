// What the development utility reads from outside besides its setup file:
// the captured output of a compiler run (any bytes, lines of any length),
// the identification registers of whatever module answers, and the
// command-line key arguments.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "utility/command_keys.h"
#include "utility/compile_output.h"
#include "utility/identify.h"
#include "utility/work_files.h"

namespace txl::utility {
namespace {

// Random output, with some of the lines the judgement looks for: the file
// comes back piece by piece, every byte once, each piece at most 79
// characters and its line end, and the counts stay with what was read.
TEST(UtilityInput, RandomCompilerOutputIsJudgedPieceByPiece) {
  const char* const kLines[] = {"Veskaran TXL Compiler 11Dec2003  Copyright Veskaran R&D\n",
                                "Successful compile. Object length 6 words\n",
                                "3 errors detected. No object generated.\n",
                                "p.txl(1) : error 24 x\n",
                                "p.txl(9) : warning 37 y\n",
                                "Veskaran TXL Compiler",
                                ": error ",
                                "\r\n"};
  std::mt19937 rng(79);
  for (int run = 0; run < 300; ++run) {
    std::string text;
    for (std::size_t n = rng() % 40; n > 0; --n) {
      if (rng() % 3 == 0) {
        text += kLines[rng() % std::size(kLines)];
      } else {
        for (std::size_t k = rng() % 200; k > 0; --k) text += static_cast<char>(rng() % 4 ? rng() : '\n');
      }
    }
    std::FILE* f = std::tmpfile();
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    CompileJudgement j;
    std::string back;
    int pieces = 0;
    for (std::string piece; ReadPiece(f, piece);) {
      ASSERT_LE(piece.size(), 80u) << run;
      back += piece;
      AddPiece(j, piece);
      ++pieces;
    }
    std::fclose(f);
    EXPECT_EQ(back, text) << run;
    EXPECT_LE(j.errors + j.warnings, pieces);
    EXPECT_LE(j.version.size(), 8u);
  }
}

TEST(UtilityInput, AnyIdentificationRegistersGiveAName) {
  std::mt19937 rng(8176);
  for (int run = 0; run < 5000; ++run) {
    std::uint16_t r[kIdentRegisters];
    for (std::uint16_t& w : r) w = static_cast<std::uint16_t>(rng() % 5 == 0 ? 0 : rng());
    EXPECT_EQ(ModuleName(r).size(), 20u) << run;
    EXPECT_LE(IdentificationText(r).size(), 20u + 10u) << run;
    IsModel(ModuleName(r), "TXL");
  }
}

TEST(UtilityInput, KeyArgumentsOfAnyBytes) {
  std::mt19937 rng(131);
  for (int run = 0; run < 5000; ++run) {
    std::string arg;
    for (std::size_t n = rng() % 300; n > 0; --n)
      arg += static_cast<char>(rng() % 3 ? "/DdEeRr"[rng() % 7] : rng());
    EXPECT_LE(ExpandSlashEscapes(arg).size(), kMaxArgumentKeys) << run;
  }
}

}  // namespace
}  // namespace txl::utility
