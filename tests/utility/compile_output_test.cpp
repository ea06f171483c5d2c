// The judgement of captured compiler output, over whole runs.
#include "utility/compile_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace txl::utility {
namespace {

struct CapturedRun {
  const char* name;
  std::vector<std::string> lines;
  bool compiled;
  const char* version;
  const char* summary;
  int errors;
  std::vector<std::string> warnings;
};

const char kBanner[] = "Veskaran TXL Compiler 11Dec2003  (c) Veskaran R&D Corporation\n";

TEST(CompileOutput, WholeRuns) {
  const CapturedRun runs[] = {
      {"clean",
       {kBanner, "Read in 120 characters.\n", "Successful compile. Object length 12 words\n"},
       true,
       "11Dec200",
       "Successful compile. Object length 12 words",
       0,
       {}},
      {"two errors",
       {kBanner, "Read in 80 characters.\n", "TXL$WORK.TXL(3) : error 19 Equal expected in assignment\n",
        "R[1] 5\n", "     ^\n", "TXL$WORK.TXL(7) : error Label \"LOOP\" used but not defined.\n",
        "2 errors detected. No object generated.\n"},
       true,
       "11Dec200",
       "2 errors detected. No object generated.",
       2,
       {}},
      {"one error, singular summary",
       {kBanner, "TXL$WORK.TXL(1) : error 24 Statement expected\n",
        "1 error detected. No object generated.\n"},
       true,
       "11Dec200",
       "1 error detected. No object generated.",
       1,
       {}},
      {"warnings",
       {kBanner, "TXL$WORK.TXL(900) : warning 37 Object code too large for a single channel\n",
        "TXL$WORK.TXL(901) : warning 37 Object code too large for a single channel\r\n",
        "Successful compile. Object length 5100 words\n"},
       true,
       "11Dec200",
       "Successful compile. Object length 5100 words",
       0,
       {"37 Object code too large for a single channel", "37 Object code too large for a single channel"}},
      {"no banner: the compiler did not run", {"compile: not found\n"}, false, "", "", 0, {}},
      {"empty output", {}, false, "", "", 0, {}},
      {"banner only, cut version", {"Veskaran TXL Compiler 1.2\n"}, true, "1.2", "", 0, {}},
      {"banner without a version", {"Veskaran TXL Compiler\n"}, true, "", "", 0, {}},
      {"banner must start the line", {" Veskaran TXL Compiler 11Dec2003\n"}, false, "", "", 0, {}},
      // A long banner comes in 79-character pieces; the rest is not a banner.
      {"version is 8 characters", {"Veskaran TXL Compiler 123456789ABC\n"}, true, "12345678", "", 0, {}},
      // The error mark wins over the warning mark on one line.
      {"error and warning marks", {kBanner, "X(1) : error 1 : warning 2\n"}, true, "11Dec200", "", 1, {}},
  };
  for (const CapturedRun& run : runs) {
    CompileJudgement judgement;
    std::vector<std::string> warnings;
    for (const std::string& line : run.lines) {
      PieceJudgement piece = AddPiece(judgement, line);
      if (piece.kind == PieceKind::kWarning) warnings.push_back(piece.text);
    }
    EXPECT_EQ(judgement.compiled, run.compiled) << run.name;
    EXPECT_EQ(judgement.version, run.version) << run.name;
    EXPECT_EQ(judgement.summary, run.summary) << run.name;
    EXPECT_EQ(judgement.errors, run.errors) << run.name;
    EXPECT_EQ(judgement.warnings, static_cast<int>(run.warnings.size())) << run.name;
    EXPECT_EQ(warnings, run.warnings) << run.name;
  }
}

TEST(CompileOutput, FirstErrorLocationOfTheGnuForm) {
  struct Case {
    const char* output;
    const char* file;  // nullptr: none
    int line;
  };
  const Case cases[] = {
      {"inc/defs.txl:2:10: error 70: Missing = in macro definition\n"
       "TXL$WORK.TXL:2: note: included from here\n"
       "TXL$WORK.TXL:5:1: error 61: Missing ENDIF\n",
       "inc/defs.txl", 2},
      {"TXL$WORK.TXL:3:6: warning 37: Object code too large\n"
       "TXL$WORK.TXL:5:3: note: this IF has no ENDIF\n"
       "TXL$WORK.TXL:9: error: Label L1 not defined\r\n",
       "TXL$WORK.TXL", 9},
      {"TXL$WORK.TXL:12:1: error 61: Missing ENDIF", "TXL$WORK.TXL", 12},
      // Not the -G form: the default form, a compiler that knows no -G, junk.
      {"TXL$WORK.TXL(3) : error 70 Missing = in macro definition\n", nullptr, 0},
      {"Unrecognized switch: \"-G\"\n", nullptr, 0},
      {":3:1: error 1: x\nfile.txl:0:1: error 1: x\nfile.txl:x: error 1: x\nfile.txl:4:1: errors\n", nullptr,
       0},
      {"", nullptr, 0},
  };
  for (const Case& c : cases) {
    const std::optional<SourceLocation> at = FirstErrorLocation(c.output);
    if (c.file == nullptr) {
      EXPECT_FALSE(at.has_value()) << c.output;
      continue;
    }
    ASSERT_TRUE(at.has_value()) << c.output;
    EXPECT_EQ(at->file, c.file);
    EXPECT_EQ(at->line, c.line);
  }
}

}  // namespace
}  // namespace txl::utility
