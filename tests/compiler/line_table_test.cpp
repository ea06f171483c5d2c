// The line table of compile -M: each line's code offset and the file and
// line it came from, checked by hand for programs with includes, against
// the code and listing of the same run, and the file rules every output
// follows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/compiler/compile_folder.h"
#include "tests/compiler/golden.h"

namespace txl::golden {
namespace {

namespace fs = std::filesystem;

struct LineTable : CompileFolder {
  LineTable() : CompileFolder("txl-lines-") {}
};

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Lines of included files are their own files' lines; a file included twice
// has a record per inclusion.  The whole table is written out by hand; its
// offsets are checked against the dump and listing of the same run.
TEST_F(LineTable, IncludedLinesMapToTheirOwnFiles) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::vector<std::string> switches;
    const char* table;
  };
  const Case cases[] = {
      {"an include between statements",
       {{"prog.txl", "R[1] = 1\nINCLUDE \"inc.txl\"\nR[2] = 2\n"}, {"inc.txl", "R[3] = 3\n\nR[4] = 4\n"}},
       {},
       "TXL line table 1\n"
       "file 0 -1 0 prog.txl\n"
       "file 1 0 2 inc.txl\n"
       "line 0 1 0 1\n"
       "line 18 2 1 1\n"
       "line 36 4 1 3\n"
       "line 54 5 0 3\n"
       "line 72 6 0 4\n"},
      {"nested includes, one file twice, the name forms and a case-blind match",
       {{"prog.txl", "INCLUDE <Inc>\nINCLUDE outer.txl\nR[9] = 9\n"},
        {"inc.txl", "R[1] = 1\n"},
        {"outer.txl", "R[2] = 2\nINCLUDE \"INC.TXL\"\n"}},
       {},
       "TXL line table 1\n"
       "file 0 -1 0 prog.txl\n"
       "file 1 0 1 inc.txl\n"
       "file 2 0 2 outer.txl\n"
       "file 3 2 2 inc.txl\n"
       "line 0 1 1 1\n"
       "line 18 2 2 1\n"
       "line 36 3 3 1\n"
       "line 54 4 0 3\n"
       "line 72 5 0 4\n"},
      {"a loop and a macro: DEFINE stores no line, NEXT stores the line read after it",
       {{"prog.txl", "DEFINE N = 7\nFOR R[1] = 1 TO 3\nINCLUDE inc\nNEXT\nR[N] = N\n"},
        {"inc.txl", "R[2] = 2\n"}},
       {},
       "TXL line table 1\n"
       "file 0 -1 0 prog.txl\n"
       "file 1 0 3 inc.txl\n"
       "line 0 2 0 2\n"
       "line 62 3 1 1\n"
       "line 80 5 0 5\n"
       "line 104 6 0 6\n"},
      {"-N: the same lines where their code starts, with no markers",
       {{"prog.txl", "R[1] = 1\nINCLUDE \"inc.txl\"\nR[2] = 2\n"}, {"inc.txl", "R[3] = 3\n\nR[4] = 4\n"}},
       {"-N"},
       "TXL line table 1\n"
       "file 0 -1 0 prog.txl\n"
       "file 1 0 2 inc.txl\n"
       "line 0 1 0 1\n"
       "line 12 2 1 1\n"
       "line 24 4 1 3\n"
       "line 36 5 0 3\n"
       "line 48 6 0 4\n"},
      {"an empty source: the closing halt's line",
       {{"prog.txl", ""}},
       {},
       "TXL line table 1\n"
       "file 0 -1 0 prog.txl\n"
       "line 0 1 0 1\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fs::remove_all(work);
    fs::create_directories(work);
    for (const auto& [name, text] : k.files) write(name, text);
    std::vector<std::string> args{"prog.txl", "-Mprog.lines", "-Lprog.lst", "-Xprog.dmp"};
    args.insert(args.end(), k.switches.begin(), k.switches.end());
    const CompilerRun r = run(args);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string& table = r.files.at("prog.lines");
    EXPECT_EQ(table, k.table);
    EXPECT_EQ(
        check_line_table(table, r.files.at("prog.lst"), bytes(r.files.at("prog.dmp")), k.switches.empty()),
        "");
  }
}

// The table is written only by a compile that succeeds: errors or a fatal
// stop leave an earlier table as it was, and no half-made file behind.
TEST_F(LineTable, OnlyASuccessfulCompileWritesIt) {
  write("old.lines", "earlier table\n");
  for (const char* source : {"R[1] = 1\nR[3000] = 2\n", "INCLUDE missing.txl\n"}) {
    SCOPED_TRACE(source);
    write("prog.txl", source);
    const CompilerRun r = run({"prog.txl", "-Mold.lines"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.files.at("old.lines"), "earlier table\n");
    EXPECT_EQ(r.files.at("prog.txc"), "");
    EXPECT_EQ(r.files.size(), 3u) << r.output;  // prog.txl, prog.txc, old.lines
  }
  write("prog.txl", "STOP\n");
  const CompilerRun r = run({"prog.txl", "/mold.lines"});
  EXPECT_EQ(r.files.at("old.lines"), "TXL line table 1\nfile 0 -1 0 prog.txl\nline 0 1 0 1\n");
}

// Names the table may not take, and "-M" with no name: no table.
TEST_F(LineTable, RefusedNames) {
  write("prog.txl", "INCLUDE inc.txl\n");
  write("inc.txl", "STOP\n");
  fs::create_directories(work / "folder");
  const struct {
    const char* option;
    const char* last_line;
  } cases[] = {
      {"-Mprog.txl", "Line table file would overwrite the source file: \"prog.txl\"\n"},
      {"-Mprog.txc", "Line table file would overwrite the object file: \"prog.txc\"\n"},
      {"-Minc.txl", "Line table file would overwrite the include file: \"inc.txl\"\n"},
      {"-Mfolder", "Can't open line table file: \"folder\"\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.option);
    const CompilerRun r = run({"prog.txl", k.option});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.output.ends_with(k.last_line)) << r.output;
    EXPECT_EQ(r.files.at("prog.txl"), "INCLUDE inc.txl\n");
    EXPECT_EQ(r.files.at("inc.txl"), "STOP\n");
  }
  const CompilerRun r = run({"prog.txl", "-M"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.files.size(), 3u);
}

}  // namespace
}  // namespace txl::golden
