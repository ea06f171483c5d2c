// The -G diagnostics: for each program, standard output is the same with and
// without -G, and standard error holds "FILE:LINE:COLUMN: error N: TEXT" for
// each error of the default form, in order, placed where the text really is
// (an include file and its own line, the column in the line as written,
// before any macro was expanded), with the include chain, for a construct
// or a comment left open a note at where it opened, and notes on habits from
// other languages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/compiler/golden.h"

namespace txl::golden {
namespace {

namespace fs = std::filesystem;

struct Program {
  const char* name;
  std::map<std::string, std::string> files;  // prog.txl is compiled
  const char* diagnostics;                   // standard error with -G
};

const Program kPrograms[] = {
    {"error in a nested include",
     {{"prog.txl", "R[1] = 1\nINCLUDE \"outer.txl\"\nR[2] = @\n"},
      {"outer.txl", "{ outer }\nR[5] = 5\nINCLUDE <inner>\n"},
      {"inner.txl", "\n\n  R[0] = 1\n"}},
     "inner.txl:3:6: error 6: Register number not in 1..2048\n"
     "outer.txl:3: note: included from here\n"
     "prog.txl:2: note: included from here\n"
     "prog.txl:3:8: error 18: Integer expression expected in assignment\n"},
    {"macro-expanded lines keep the columns as written",
     {{"prog.txl", "DEFINE N = 5000\nDEFINE SIX = 1 + 2 + 3\nR[N] = 2\nR[1] = SIX + SIX @\n"}},
     "prog.txl:3:4: error 6: Register number not in 1..2048\n"
     "prog.txl:4:18: error 24: Statement expected\n"},
    {"a macro defined in an include, used in the source",
     {{"prog.txl", "INCLUDE defs\nR[1] = BIG\nR[BIG] = 1\n"}, {"defs.txl", "DEFINE BIG = 9999\n"}},
     "prog.txl:3:6: error 6: Register number not in 1..2048\n"},
    {"missing ENDIF after an ELSE",
     {{"prog.txl", "R[1] = 1\n  IF TRUE THEN\nR[1] = 1\nELSE\nR[1] = 2\n"}},
     "prog.txl:6:1: error 61: Missing ENDIF\n"
     "prog.txl:2:3: note: this IF has no ENDIF\n"},
    {"missing NEXT, the innermost construct open",
     {{"prog.txl", "WHILE TRUE\n\tFOR R[1] = 1 TO 3\n\t\tR[2] = 1\n"}},
     "prog.txl:4:1: error 62: Missing NEXT\n"
     "prog.txl:2:2: note: this FOR has no NEXT\n"},
    {"missing WEND, the text ending without a line end",
     {{"prog.txl", "R[1] = 0\nWHILE R[1] < 3\nR[1] = R[1] + 1"}},
     "prog.txl:3:16: error 60: Missing WEND\n"
     "prog.txl:2:1: note: this WHILE has no WEND\n"},
    {"missing UNTIL, the REPEAT in an include",
     {{"prog.txl", "INCLUDE loop.txl\nR[1] = 1\n"}, {"loop.txl", "\nREPEAT\n"}},
     "prog.txl:3:1: error 63: Missing UNTIL\n"
     "loop.txl:2:1: note: this REPEAT has no UNTIL\n"
     "prog.txl:1: note: included from here\n"},
    {"a line longer than the reader's pieces, with carriage returns",
     {{"prog.txl", "R[1] = 1\r\n{" + std::string(600, 'c') + "} R[2] = @\r\n"}},
     "prog.txl:2:611: error 18: Integer expression expected in assignment\n"},
    {"an include that cannot be opened",
     {{"prog.txl", "R[1] = 1\nINCLUDE inc\n"}, {"inc.txl", "INCLUDE nothere\n"}},
     "inc.txl:1: error: Couldn't open include file: \"nothere\"\n"
     "prog.txl:2: note: included from here\n"},
    {"a duplicate label and a clean program",
     {{"prog.txl", "HERE:\nGOTO HERE\n HERE:\n"}},
     "prog.txl:3:2: error 65: Duplicate label\n"},
    {"nothing to report", {{"prog.txl", "R[1] = 1\n"}}, ""},
    // Habits from other languages: a note after the error they lead to, or
    // alone where the program compiles into something else than meant.
    {"== in a comparison and in an assignment",
     {{"prog.txl", "IF R[1] == 1 GOTO L\nL: R[2] == 2\nR[3] = 3\n"}},
     "prog.txl:1:4: error 52: Logical expression required\n"
     "prog.txl:1:9: note: a comparison is written with a single =\n"
     "prog.txl:2:10: error 18: Integer expression expected in assignment\n"
     "prog.txl:2:9: note: a comparison is written with a single =\n"},
    {"+ between message items, at the top and in a nested description",
     {{"prog.txl", "TRANSMIT \"a\" + UNS(R[1],3)\nTRANSMIT (\"b\" + \"c\")\n"}},
     "prog.txl:1:14: error 24: Statement expected\n"
     "prog.txl:1:14: note: message items are joined with :\n"
     "prog.txl:2:15: error 9: Unmatched parenthesis in message description\n"
     "prog.txl:2:15: note: message items are joined with :\n"},
    {"a + in an expression after a message is no habit",
     {{"prog.txl", "TRANSMIT \"a\"\nR[1] = + 1\n"}},
     "prog.txl:2:8: error 18: Integer expression expected in assignment\n"},
    {"\\x in a literal, once though the pattern reads it twice; \\0D is no note",
     {{"prog.txl",
       "TRANSMIT \"\\x02\\0D\"\nON RECEIVE \"?\":DEC(R[1],VARIABLE):\"\\x\" GOTO S\nSTOP\nS: GOTO S\n"}},
     "prog.txl:1:11: note: the language's hex escape is \\NN\n"
     "prog.txl:2:36: note: the language's hex escape is \\NN\n"},
    {"a comment still open at the end of the text, in an include",
     {{"prog.txl", "R[1] = 1\nINCLUDE inc\n"}, {"inc.txl", "R[2] = 2\n  { runs on\n\n"}},
     "inc.txl:4:1: error 102: Comment not closed\n"
     "prog.txl:2: note: included from here\n"
     "inc.txl:2:3: note: this comment is not closed\n"
     "prog.txl:2: note: included from here\n"},
};

bool starts_with_digit(const std::string& s, std::size_t at) {
  return at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]));
}

// The numbered errors of the default form, "N TEXT" each.
std::vector<std::string> default_errors(const std::string& output) {
  std::vector<std::string> errors;
  std::istringstream in(output);
  for (std::string l; std::getline(in, l);) {
    const std::size_t at = l.find(") : error ");
    if (l.starts_with("prog.txl(") && at != std::string::npos && starts_with_digit(l, at + 10)) {
      errors.push_back(l.substr(at + 10));
    }
  }
  return errors;
}

// The numbered errors of the -G form, "N TEXT" each.
std::vector<std::string> editor_errors(const std::string& output) {
  std::vector<std::string> errors;
  std::istringstream in(output);
  for (std::string l; std::getline(in, l);) {
    const std::size_t at = l.find(": error ");
    const std::size_t colon = at == std::string::npos ? at : l.find(": ", at + 8);
    if (colon != std::string::npos && starts_with_digit(l, at + 8)) {
      errors.push_back(l.substr(at + 8, colon - at - 8) + " " + l.substr(colon + 2));
    }
  }
  return errors;
}

TEST(EditorDiagnostics, PlacedWhereTheTextIs) {
  const fs::path dir = fs::temp_directory_path() / ("txl-editor-" + std::to_string(getpid()));
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    const fs::path work = dir / "work";
    fs::remove_all(dir);
    fs::create_directories(work);
    for (const auto& [name, text] : p.files) std::ofstream(work / name, std::ios::binary) << text;
    const CompilerRun plain = run_in(TXL_COMPILE_PROGRAM, dir, work, {"prog.txl"}, "");
    const CompilerRun editor = run_in(TXL_COMPILE_PROGRAM, dir, work, {"-G", "prog.txl"}, "");
    EXPECT_EQ(editor.output, plain.output);
    EXPECT_EQ(editor.status, plain.status);
    EXPECT_EQ(plain.error_output, "");
    EXPECT_EQ(editor.error_output, p.diagnostics) << plain.output;
    EXPECT_EQ(editor_errors(editor.error_output), default_errors(plain.output));
  }
  std::error_code ec;
  if (!testing::Test::HasFailure()) fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace txl::golden
