// The fixed limits, on programs too large to write out as case files: the
// 65533-character text (loaded, included or grown by a macro), the 80
// characters of a -D value, the 9998 code bytes of a channel and the reach
// of a word displacement.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/compiler/golden.h"

namespace txl::golden {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLimit = 65533;

// A program of exactly `length` characters: one label, then comment lines
// (some longer than the reader's 255-character pieces).
std::string program_of_length(std::size_t length) {
  std::string text = "HERE:\n";
  while (text.size() < length) {
    const std::size_t room = length - text.size();
    const std::size_t line = std::min<std::size_t>(room, 700);
    if (line < 3) {
      text.append(room, '\n');
    } else {
      text.append("{").append(line - 3, 'c').append("}\n");
    }
  }
  return text;
}

struct Limits : testing::Test {
  CompilerRun run(const Case& c) { return run_compiler(TXL_COMPILE_PROGRAM, dir, c, {"prog.txl"}); }
  void TearDown() override {
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(dir, ec);
  }
  fs::path dir = fs::temp_directory_path() / ("txl-limits-" + std::to_string(getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(Limits, TextOfTheLimitLoads) {
  Case c;
  c.files["prog.txl"] = program_of_length(kLimit);
  const CompilerRun r = run(c);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("Read in 65533 characters.\nSuccessful compile. Object length 6 words\n"),
            std::string::npos)
      << r.output;
}

TEST_F(Limits, OneCharacterMoreStops) {
  Case c;
  c.files["prog.txl"] = program_of_length(kLimit + 1);
  const CompilerRun r = run(c);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.output.ends_with("\nSource file too long.\n")) << r.output;
  EXPECT_EQ(r.files.at("prog.txc"), "");  // created before the text was read, left empty
}

TEST_F(Limits, TheLimitCountsIncludedText) {
  Case c;
  c.files["prog.txl"] = "INCLUDE big.txl\nX:\n";  // the INCLUDE line itself is not stored
  c.files["big.txl"] = program_of_length(kLimit - 3);
  EXPECT_NE(run(c).output.find("Read in 65533 characters."), std::string::npos);
  c.files["big.txl"] = program_of_length(kLimit - 2);
  EXPECT_TRUE(run(c).output.ends_with("\nSource file too long.\n"));
}

TEST_F(Limits, MacroExpansionStopsAtTheLimit) {
  // DEFINE V = <21 characters>: a use of V grows the text by 20.
  const std::string head = "DEFINE V = ABCDEFGHIJ_BCDEFGHIJ:\n";
  constexpr std::size_t kGrowth = 20;
  auto program = [&](std::size_t uses, std::size_t padding) {
    std::string text = head;
    for (std::size_t i = 0; i < uses; ++i) text += "V\n";
    text.append("{").append(padding, 'p').append("}\n");
    return text;
  };
  // Text grows to exactly the limit: one use (the label must be defined once).
  Case c;
  const std::size_t fits = kLimit - kGrowth - head.size() - 2 - 3;
  c.files["prog.txl"] = program(1, fits);
  CompilerRun r = run(c);
  EXPECT_EQ(r.status, 0) << r.output;
  c.files["prog.txl"] = program(1, fits + 1);
  r = run(c);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("prog.txl(2) : error 71 Macro expansion requires too much memory\n"),
            std::string::npos)
      << r.output;
}

TEST_F(Limits, SwitchValueOverEightyIsRefused) {
  // A quoted value runs over the following arguments; the record holds 80
  // characters: "x, a blank, 36 b, a blank, 39 c and the closing quote.
  Case c;
  c.files["prog.txl"] = "";
  const std::vector<std::string> fits{"prog.txl", "-DM=\"x", std::string(36, 'b'),
                                      std::string(39, 'c') + "\""};
  const CompilerRun ok = run_compiler(TXL_COMPILE_PROGRAM, dir, c, fits);
  EXPECT_EQ(ok.status, 0) << ok.output;
  std::vector<std::string> longer = fits;
  longer[2] += 'b';
  const CompilerRun r = run_compiler(TXL_COMPILE_PROGRAM, dir, c, longer);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.output.ends_with("Macro definition too long: \"M\"\n")) << r.output;
}

TEST_F(Limits, WarningPastTheChannelSize) {
  // A line "GOSUB L" is 14 bytes (line store, RELINQ call, bsr.w), a line with
  // two of them 22, and the last line "L: RETURN" 8: the sizes are exact.
  // The warning names the current token's line when the last word past the
  // limit was emitted: RETURN has read the END after it, on line 714.
  struct {
    int single_lines, double_lines;
    const char* summary;
  } cases[] = {
      {712, 1, "Read in 5722 characters.\nSuccessful compile. Object length 5000 words\n"},
      {709, 3,
       "Read in 5730 characters.\nprog.txl(714) : warning 37 Object code too large for a single channel\n"
       "Successful compile. Object length 5001 words\n"},
  };
  for (const auto& k : cases) {
    std::string text;
    for (int i = 0; i < k.single_lines; ++i) text += "GOSUB L\n";
    for (int i = 0; i < k.double_lines; ++i) text += "GOSUB L GOSUB L\n";
    text += "L: RETURN\n";
    Case c;
    c.files["prog.txl"] = text;
    const CompilerRun r = run(c);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.output.ends_with(k.summary)) << r.output;
    // The object is still written in full: the code, then the check word.
    EXPECT_EQ(r.files.at("prog.txc").size(), 2u * (k.single_lines * 7 + k.double_lines * 11 + 4) + 2);
  }
}

TEST_F(Limits, BranchBeyondASignedWordFailsTheCompile) {
  // 2800 lines of R[1] = 2, 18 bytes each with the line store: the IF's
  // forward branch would have to skip 50400 bytes.
  std::string text = "IF R[1]=0 THEN\n";
  for (int i = 0; i < 2800; ++i) text += "R[1]=2\n";
  text += "ENDIF\n";
  Case c;
  c.files["prog.txl"] = text;
  const CompilerRun r = run(c);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(
      r.output.ends_with("prog.txl(1) : error 101 Branch distance out of range -32768..32767\n"
                         "1 error detected. No object generated.\n"))
      << r.output;
  EXPECT_EQ(r.files.at("prog.txc"), "");
}

}  // namespace
}  // namespace txl::golden
