// Work files, printing, command-line keys, the editor mapping and the
// child-process service, in a temporary directory.
#include "utility/work_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "platform/process.h"
#include "utility/command_keys.h"
#include "utility/editor.h"
#include "utility/printout.h"

namespace txl::utility {
namespace {
namespace fs = std::filesystem;

class TempDir : public ::testing::Test {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/txlsw_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const std::string& text) const { std::ofstream(Path(name)) << text; }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

using WorkFiles = TempDir;

TEST_F(WorkFiles, NamesMatchWithoutRegardToCase) {
  Write("pump.txl", "x");
  Write("Txl$Work.Err", "y");
  EXPECT_EQ(platform::ResolveCaseInsensitive(Path("PUMP.TXL")), Path("pump.txl"));
  EXPECT_EQ(platform::ResolveCaseInsensitive(Path("TXL$WORK.ERR")), Path("Txl$Work.Err"));
  EXPECT_EQ(platform::ResolveCaseInsensitive(Path("VALVE.TXL")), Path("VALVE.TXL"));  // missing: as given
  Write("PUMP.TXL", "exact");
  EXPECT_EQ(platform::ResolveCaseInsensitive(Path("PUMP.TXL")), Path("PUMP.TXL"));  // the exact name wins
  EXPECT_TRUE(RemoveExisting(Path("TXL$WORK.ERR")));
  EXPECT_FALSE(fs::exists(Path("Txl$Work.Err")));
  EXPECT_FALSE(RemoveExisting(Path("TXL$WORK.ERR")));
}

TEST_F(WorkFiles, PiecesOfLongLines) {
  Write("a.txt", std::string(100, 'x') + "\nshort\n" + std::string(79, 'y') + "\n");
  std::FILE* f = std::fopen(Path("a.txt").c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::vector<std::string> pieces;
  std::string piece;
  while (ReadPiece(f, piece)) pieces.push_back(piece);
  std::fclose(f);
  std::vector<std::string> expected = {std::string(79, 'x'), std::string(21, 'x') + "\n", "short\n",
                                       std::string(79, 'y'), "\n"};
  EXPECT_EQ(pieces, expected);
}

// A NUL byte in a line is a character like any other: neither it nor the
// rest of its line is lost.
TEST_F(WorkFiles, PiecesKeepNulBytes) {
  const std::string text("a\0b\nc\0\n", 7);
  Write("nul.txt", text);
  std::FILE* f = std::fopen(Path("nul.txt").c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::vector<std::string> pieces;
  std::string piece;
  while (ReadPiece(f, piece)) pieces.push_back(piece);
  std::fclose(f);
  EXPECT_EQ(pieces, (std::vector<std::string>{std::string("a\0b\n", 4), std::string("c\0\n", 3)}));
}

// Prints `text` and returns the output.
std::string Print(const TempDir& dir, const std::string& text, int& pages) {
  dir.Write("in.txt", text);
  std::FILE* in = std::fopen(dir.Path("in.txt").c_str(), "r");
  std::FILE* out = std::fopen(dir.Path("out.prn").c_str(), "w");
  pages = WritePrintout(in, out, "24/Dec/26 03:10", "PUMP");
  std::fclose(in);
  std::fclose(out);
  return dir.Read("out.prn");
}

std::string Header(int page) {
  return "24/Dec/26 03:10               "
         "    PUMP                        Page " +
         std::to_string(page) + "\n\n";
}

using Printout = TempDir;

TEST_F(Printout, HundredTwentyLinesMakeThreePages) {
  std::string text;
  for (int i = 1; i <= 120; ++i) text += "line " + std::to_string(i) + "\n";
  int pages = 0;
  std::string out = Print(*this, text, pages);
  EXPECT_EQ(pages, 3);
  std::string expected;
  for (int i = 1; i <= 120; ++i) {
    if (i % 56 == 1) expected += Header(i / 56 + 1);
    expected += "line " + std::to_string(i) + "\n";
    if (i % 56 == 0) expected += "\f";
  }
  expected += "\f";
  EXPECT_EQ(out, expected);
}

TEST_F(Printout, NulBytesArePrinted) {
  int pages = 0;
  EXPECT_EQ(Print(*this, std::string("a\0b\n", 4), pages), Header(1) + std::string("a\0b\n", 4) + "\f");
}

TEST_F(Printout, EdgesOfAPage) {
  int pages = 0;
  EXPECT_EQ(Print(*this, "", pages), "");
  EXPECT_EQ(pages, 0);

  std::string exactly;
  for (int i = 0; i < 56; ++i) exactly += "x\n";
  EXPECT_EQ(Print(*this, exactly, pages), Header(1) + exactly + "\f");
  EXPECT_EQ(pages, 1);

  // A 100-character line is two pieces and counts as two lines.
  std::string text = std::string(100, 'a') + "\n";
  for (int i = 0; i < 54; ++i) text += "b\n";
  text += "c\n";
  std::string out = Print(*this, text, pages);
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(out.substr(out.size() - Header(2).size() - 4),
            std::string("\f").append(Header(2)).append("c\n\f"));

  // A page that ends inside a cut line puts the form feed on a new line.
  std::string cut;
  for (int i = 0; i < 55; ++i) cut += "b\n";
  cut += std::string(100, 'z') + "\n";
  out = Print(*this, cut, pages);
  EXPECT_NE(out.find(std::string(79, 'z') + "\n\f" + Header(2) + std::string(21, 'z') + "\n\f"),
            std::string::npos);
}

TEST(CommandKeys, SlashEscapes) {
  const struct {
    const char* argument;
    std::string keys;
  } cases[] = {
      {"DC/R", "DC\r"}, {"dc/r", "dc\r"}, {"/E/e/D/d", "\x1b\x1b\x7f\x7f"},
      {"Q/", "Q/"},    // a slash at the end stays
      {"/X/", "/X/"},  // so does one before another letter
      {"//R", "/\r"},  // the second slash escapes R
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandSlashEscapes(c.argument), c.keys) << c.argument;
  EXPECT_EQ(ExpandSlashEscapes(std::string(200, 'A')), std::string(kMaxArgumentKeys, 'A'));
  // An escape cut in half by the length limit stays a slash.
  EXPECT_EQ(ExpandSlashEscapes(std::string(130, 'A') + "/R"), std::string(130, 'A') + "/");
}

TEST(Editor, NamesMapToCommands) {
  using Commands = std::vector<std::vector<std::string>>;
  const std::string f = "TXL$WORK.TXL";
  EXPECT_EQ(EditorCommands("EDIT.COM", "nano", "vim", f), (Commands{{"nano", f}}));
  EXPECT_EQ(EditorCommands("EDIT", nullptr, "emacs -nw", f), (Commands{{"emacs", "-nw", f}}));
  EXPECT_EQ(EditorCommands("", nullptr, nullptr, f), (Commands{{"vi", f}}));
  EXPECT_EQ(EditorCommands("edit.com", "  ", nullptr, f), (Commands{{"vi", f}}));
  EXPECT_EQ(EditorCommands("NANO.EXE", "x", "y", f), (Commands{{"NANO.EXE", f}, {"nano", f}}));
  EXPECT_EQ(EditorCommands("joe", "x", "y", f), (Commands{{"joe", f}}));
  // Shell characters are part of the one program name, never interpreted.
  EXPECT_EQ(EditorCommands("VI;RM -RF", nullptr, nullptr, f), (Commands{{"VI;RM -RF", f}, {"vi;rm -rf", f}}));
}

// The editors known to take "+LINE" get it before the file; others (and
// line 0) get the file alone.
TEST(Editor, ALineGoesToEditorsThatTakeIt) {
  using Commands = std::vector<std::vector<std::string>>;
  const std::string f = "inc/defs.txl";
  EXPECT_EQ(EditorCommands("EDIT", "/usr/bin/vim", nullptr, f, 12), (Commands{{"/usr/bin/vim", "+12", f}}));
  EXPECT_EQ(EditorCommands("EDIT", nullptr, "emacs -nw", f, 3), (Commands{{"emacs", "-nw", "+3", f}}));
  EXPECT_EQ(EditorCommands("", nullptr, nullptr, f, 7), (Commands{{"vi", "+7", f}}));
  EXPECT_EQ(EditorCommands("NANO.EXE", nullptr, nullptr, f, 2),
            (Commands{{"NANO.EXE", "+2", f}, {"nano", "+2", f}}));
  EXPECT_EQ(EditorCommands("EDIT", "nvim", nullptr, f, 0), (Commands{{"nvim", f}}));
  EXPECT_EQ(EditorCommands("JOE", nullptr, nullptr, f, 4), (Commands{{"JOE", f}, {"joe", f}}));
  EXPECT_EQ(EditorCommands("EDIT", "/opt/vim/bin/gvimdiff", nullptr, f, 4),
            (Commands{{"/opt/vim/bin/gvimdiff", f}}));
}

TEST(Editor, FailureTexts) {
  EXPECT_EQ(SpawnFailureText(0, "EDIT.COM"), "");
  EXPECT_EQ(SpawnFailureText(2, "EDIT.COM"), "Can't access editor EDIT.COM");
  EXPECT_EQ(SpawnFailureText(8, "ME"), "Editor ME is not executable");
  EXPECT_EQ(SpawnFailureText(12, "ME"), "Insufficient conventional memory to spawn ME");
  EXPECT_EQ(SpawnFailureText(1, "ME"), "Error spawning ME status=1");
}

using Process = TempDir;

TEST_F(Process, RedirectsStandardOutputAndReportsTheEnd) {
  platform::SpawnResult r = platform::SpawnAndWait({"echo", "hello", "a b"}, Path("out.txt"));
  EXPECT_EQ(r.start_error, 0);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(Read("out.txt"), "hello a b\n");
  r = platform::SpawnAndWait({"sh", "-c", "echo out; echo err >&2"}, Path("out.txt"), Path("err.txt"));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(Read("out.txt"), "out\n");
  EXPECT_EQ(Read("err.txt"), "err\n");

  r = platform::SpawnAndWait({"sh", "-c", "exit 3"}, Path("out.txt"));
  EXPECT_EQ(r.start_error, 0);
  EXPECT_EQ(r.exit_status, 3);
  r = platform::SpawnAndWait({"sh", "-c", "kill -9 $$"}, Path("out.txt"));
  EXPECT_EQ(r.exit_status, 128 + 9);

  EXPECT_EQ(platform::SpawnAndWait({"no-such-program-here"}, Path("out.txt")).start_error, ENOENT);
  Write("plain", "not a program");
  EXPECT_EQ(platform::SpawnAndWait({Path("plain")}, Path("out.txt")).start_error, EACCES);
  EXPECT_EQ(platform::SpawnAndWait({}, "").start_error, EINVAL);
  EXPECT_NE(platform::SpawnAndWait({"echo"}, Path("no/such/dir/out")).start_error, 0);
}

// Ctrl-C reaches the whole foreground group: the waiting parent must
// survive it, the child must not be shielded from it.
TEST_F(Process, InterruptEndsTheChildOnly) {
  platform::SpawnResult r = platform::SpawnAndWait({"sh", "-c", "kill -INT $PPID; exit 4"}, Path("out.txt"));
  EXPECT_EQ(r.exit_status, 4);
  r = platform::SpawnAndWait({"sh", "-c", "kill -INT $$; exit 5"}, Path("out.txt"));
  EXPECT_EQ(r.exit_status, 128 + 2);
}

TEST(ProcessDirectory, HoldsThisTest) {
  std::string dir = platform::ExecutableDirectory();
  EXPECT_TRUE(fs::exists(fs::path(dir) / "utility_test"));
}

}  // namespace
}  // namespace txl::utility
