// txldbg's commands on a program of two files, in-process (the command loop
// over strings) and as a process over a pipe; the transcripts are what a
// user sees, worked out from the program by hand.
#include "txldbg/cli.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "txldbg/line_table.h"
#include "txldbg/session.h"

namespace txl::txldbg {
namespace {

namespace fs = std::filesystem;

// The program: registers from 10 up (1..9 are the run bits and the
// channels' status).
class Folder {
 public:
  Folder() {
    char pattern[] = "/tmp/txldbg-test-XXXXXX";
    dir_ = mkdtemp(pattern);
    write("prog.txl",
          "R[10] = 1\n"            // 1
          "GOSUB DOUBLE\n"         // 2
          "R[11] = R[10]\n"        // 3
          "STOP\n"                 // 4
          "INCLUDE \"sub.txl\"\n"  // 5
    );
    write("sub.txl",
          "DOUBLE:\n"                // 1
          "  R[10] = R[10] * 2\n"    // 2
          "  GOSUB ADD\n"            // 3
          "  RETURN\n"               // 4
          "ADD:\n"                   // 5
          "  R[10] = R[10] + 100\n"  // 6
          "  RETURN\n");             // 7
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void write(const std::string& name, const std::string& text) const { std::ofstream(dir_ / name) << text; }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  fs::path dir_;
};

// Runs `commands` (one a line) on `program`; what the user saw.
std::string transcript(const std::string& program, const std::string& commands, int channel = 1) {
  Session session;
  std::string error;
  SessionOptions options;
  options.program = program;
  options.channel = channel;
  if (!session.open(options, error)) return "open: " + error;
  std::ostringstream out;
  Cli cli(session, out);
  std::istringstream in(commands);
  for (std::string line; std::getline(in, line);) {
    out << "> " << line << "\n";
    if (!cli.execute(line)) break;
  }
  return out.str();
}

TEST(Txldbg, BreakStepNextFinishAndTheGosubChain) {
  Folder f;
  EXPECT_EQ(transcript(f.path("prog.txl"),
                       "break sub.txl:6\n"
                       "run\n"
                       "backtrace\n"
                       "print R[10]\n"
                       "finish\n"
                       "next\n"
                       "\n"  // repeats next
                       "step\n"
                       "continue\n"
                       "print R[11]\n"
                       "quit\n"
                       "print R[10]\n"),
            "> break sub.txl:6\n"
            "Breakpoint 1 at sub.txl:6\n"
            "> run\n"
            "Breakpoint 1, sub.txl:6\n"
            "6\t  R[10] = R[10] + 100\n"
            "> backtrace\n"
            "#0  sub.txl:6\n"
            "#1  sub.txl:3\n"
            "#2  prog.txl:2\n"
            "> print R[10]\n"
            "R[10] = 2\n"
            "> finish\n"
            "4\t  RETURN\n"
            "> next\n"
            "prog.txl:3\n"
            "3\tR[11] = R[10]\n"
            "> \n"
            "4\tSTOP\n"
            "> step\n"
            "Channel 1 halted at prog.txl:4.\n"
            "> continue\n"
            "The program is not being run.\n"
            "> print R[11]\n"
            "R[11] = 102\n"
            "> quit\n");
}

TEST(Txldbg, SetWatchUntilAndInfo) {
  Folder f;
  EXPECT_EQ(transcript(f.path("prog.txl"),
                       "break 2\n"
                       "watch R[10] == 110\n"
                       "run\n"
                       "set R[10] = 5\n"
                       "info channels\n"
                       "continue\n"
                       "info breakpoints\n"
                       "delete 1\n"
                       "until 4\n"
                       "print R[11]\n"
                       "run\n"),
            "> break 2\n"
            "Breakpoint 1 at prog.txl:2\n"
            "> watch R[10] == 110\n"
            "Watchpoint 2: R[10] == 110\n"
            "> run\n"
            "Breakpoint 1, prog.txl:2\n"
            "2\tGOSUB DOUBLE\n"
            "> set R[10] = 5\n"
            "> info channels\n"
            "* 1  stopped at prog.txl:2\n"
            "  2  not running\n"
            "  3  not running\n"
            "  4  not running\n"
            "> continue\n"
            "\n"
            "Watchpoint 2: R[10]\n"
            "\n"
            "Old value = 10\n"
            "New value = 110\n"
            "sub.txl:6\n"
            "6\t  R[10] = R[10] + 100\n"
            "> info breakpoints\n"
            "1  breakpoint prog.txl:2\n"
            "2  watchpoint R[10]\n"
            "> delete 1\n"
            "> until 4\n"
            "prog.txl:4\n"
            "4\tSTOP\n"
            "> print R[11]\n"
            "R[11] = 110\n"
            // Started again while held: from its beginning, R[10] never 110.
            "> run\n"
            "Channel 1 halted at prog.txl:4.\n");
}

TEST(Txldbg, BadCommandsSayWhatIsWrong) {
  Folder f;
  EXPECT_EQ(transcript(f.path("prog.txl"),
                       "next\n"
                       "break other.txl:2\n"
                       "break 99\n"
                       "break sub.txl:x\n"
                       "print X\n"
                       "print R[0]\n"
                       "set R[10] = 70000\n"
                       "watch F[2]\n"
                       "delete 7\n"
                       "list sub.txl:40\n"
                       "channel 5\n"
                       "frobnicate\n"),
            "> next\n"
            "The program is not being run.\n"
            "> break other.txl:2\n"
            "No line 2 in file \"other.txl\".\n"
            "> break 99\n"
            "No line 99 in file \"prog.txl\".\n"
            "> break sub.txl:x\n"
            "Bad line \"sub.txl:x\": give FILE:LINE or LINE.\n"
            "> print X\n"
            "Cannot print \"X\": give R[n] or F[n].\n"
            "> print R[0]\n"
            "Cannot print \"R[0]\": give R[n] or F[n].\n"
            "> set R[10] = 70000\n"
            "Bad set \"R[10] = 70000\": give set R[n] = VALUE (-32768..65535).\n"
            "> watch F[2]\n"
            "Bad watch \"F[2]\": give watch R[n] [== VALUE].\n"
            "> delete 7\n"
            "No breakpoint number 7.\n"
            "> list sub.txl:40\n"
            "Line number 35 out of range; \"sub.txl\" has 7 lines.\n"
            "> channel 5\n"
            "Give a channel 1..4.\n"
            "> frobnicate\n"
            "Undefined command: \"frobnicate\".  Try \"help\".\n");
}

TEST(Txldbg, AFaultAndAWaitingChannelAreReported) {
  Folder f;
  f.write("fault.txl",
          "R[20] = 3000\n"
          "R[R[20]] = 1\n");
  f.write("wait.txl",
          "ON RECEIVE \"A\" GOTO GOT\n"
          "WAIT\n"
          "GOT: STOP\n");
  EXPECT_EQ(transcript(f.path("fault.txl"), "run\ninfo channels\nbacktrace\n"),
            "> run\n"
            "Channel 1 faulted: 3 (register number out of range) at fault.txl:2.\n"
            "> info channels\n"
            "* 1  faulted: 3 (register number out of range) at fault.txl:2\n"
            "  2  not running\n"
            "  3  not running\n"
            "  4  not running\n"
            "> backtrace\n"
            "#0  fault.txl:2\n");
  EXPECT_EQ(transcript(f.path("wait.txl"), "run\n", 3),
            "> run\n"
            "Channel 3: waiting (WAIT: 1 pattern).\n");
}

TEST(Txldbg, RunsAsAProcessOverAPipe) {
  Folder f;
  f.write("commands", "break sub.txl:3\nrun\nprint R[10]\nquit\n");
  const std::string out = f.path("out");
  const std::string cmd = std::string(TXLDBG_PATH) + " " + f.path("prog.txl") + " --channel 2 <" +
                          f.path("commands") + " >" + out + " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(out);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "(txldbg) Breakpoint 1 at sub.txl:3\n"
            "(txldbg) Breakpoint 1, sub.txl:3\n"
            "3\t  GOSUB ADD\n"
            "(txldbg) R[10] = 2\n"
            "(txldbg) ");

  struct Case {
    std::string args;
    int status;
    std::string first_line;
  };
  const Case cases[] = {
      {"", 2, "txldbg: no program given"},
      {f.path("prog.txl") + " --channel 9", 2, "txldbg: bad value for --channel: 9"},
      {f.path("prog.txl") + " --port", 2, "txldbg: missing value for --port"},
      {"--bogus", 2, "txldbg: unknown option --bogus"},
      {f.path("none.txl"), 1, "txldbg: cannot read " + f.path("none.txl")},
  };
  for (const Case& c : cases) {
    const std::string run = std::string(TXLDBG_PATH) + " " + c.args + " </dev/null >" + out + " 2>&1";
    const int status = std::system(run.c_str());
    EXPECT_TRUE(WIFEXITED(status)) << c.args;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args;
    std::ifstream o(out);
    std::string first;
    std::getline(o, first);
    EXPECT_EQ(first, c.first_line) << c.args;
  }
}

TEST(LineTable, ReadsRecordsAndRejectsDamage) {
  LineTable t;
  std::string error;
  ASSERT_TRUE(
      read_line_table("TXL line table 1\n"
                      "file 0 -1 0 prog.txl\n"
                      "file 1 0 3 inc/a b.txl\n"
                      "line 0 1 0 1\n"
                      "line 6 4 1 1\n"
                      "line 12 5 1 2\n"
                      "line 18 4 0 4\n",
                      t, error))
      << error;
  EXPECT_EQ(t.files[1], "inc/a b.txl");
  EXPECT_EQ(t.place(8), "inc/a b.txl:1");
  EXPECT_EQ(t.offsets_of("a b.txl", 2), std::vector<std::uint32_t>{12});
  EXPECT_EQ(t.offsets_of("prog.txl", 2), std::vector<std::uint32_t>{18});  // no code on 2 and 3: moved on
  EXPECT_TRUE(t.offsets_of("prog.txl", 5).empty());

  const std::pair<const char*, const char*> bad[] = {
      {"", "line 0: empty"},
      {"TXL line table 2\n", "line 1: not a TXL line table (version 1)"},
      {"TXL line table 1\nline 0 1 0 1\n", "line 2: bad line record"},
      {"TXL line table 1\nfile 0 -1 0 p\nline 6 1 0 1\nline 2 2 0 2\n", "line 4: offsets out of order"},
      {"TXL line table 1\nfile 1 -1 0 p\n", "line 2: bad file record"},
      {"TXL line table 1\nfile 0 -1 0 p\nline 0 1 0 1 9\n", "line 3: bad line record"},
      {"TXL line table 1\nsome 1\n", "line 2: unknown record \"some\""},
  };
  for (const auto& [text, message] : bad) {
    EXPECT_FALSE(read_line_table(text, t, error)) << text;
    EXPECT_EQ(error, message) << text;
  }
}

}  // namespace
}  // namespace txl::txldbg
