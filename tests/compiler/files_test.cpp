// The files a compile reads and writes, in real folders: every output is
// made under a new name beside its final one and moved into place at the
// end, so no input is ever emptied, no symlink is followed and compiles side
// by side in one folder stay apart; only regular files are read as programs;
// a path that starts with "/" is a path, not a switch; a device or FIFO
// given as an output is written where it is, and a file the user may not
// write is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/compiler/compile_folder.h"
#include "tests/compiler/golden.h"

namespace txl::golden {
namespace {

namespace fs = std::filesystem;

struct Files : CompileFolder {
  Files() : CompileFolder("txl-files-") {}
  // The names in the folder, so that no scratch or half-made output stays.
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const fs::directory_entry& e : fs::directory_iterator(work)) all.push_back(e.path().filename());
    std::sort(all.begin(), all.end());
    return all;
  }
};

using Names = std::vector<std::string>;

// -O, -L or -X naming a file the program includes would destroy it: the
// run is refused once the includes are known, and nothing is written.
TEST_F(Files, AnOutputNamingAnIncludeIsRefused) {
  for (const char* option : {"-Oinc.txl", "-Linc.txl", "-Xinc.txl", "-ldeeper.txl"}) {
    SCOPED_TRACE(option);
    write("prog.txl", "INCLUDE inc.txl\nR[1] = 1\n");
    write("inc.txl", "R[2] = 2\nINCLUDE deeper\n");
    write("deeper.txl", "R[3] = 3\n");
    const CompilerRun r = run({"prog.txl", option});
    EXPECT_EQ(r.status, 1);
    const std::string what = option[1] == 'O' ? "Object" : option[1] == 'X' ? "Dump" : "Listing";
    const std::string name = std::string(option).substr(2);
    EXPECT_TRUE(r.output.ends_with(what + " file would overwrite the include file: \"" + name + "\"\n"))
        << r.output;
    EXPECT_EQ(r.files.at("inc.txl"), "R[2] = 2\nINCLUDE deeper\n");
    EXPECT_EQ(r.files.at("deeper.txl"), "R[3] = 3\n");
    EXPECT_EQ(names(), (Names{"deeper.txl", "inc.txl", "prog.txl"}));
  }
}

// Symlinks where the scratch file and the outputs go are replaced, never
// written through: the files they point to keep their contents.
TEST_F(Files, SymlinksAreReplacedNotFollowed) {
  write("prog.txl", "R[1] = 1\n");
  write("bad.txl", "@\n");
  for (const char* link : {"TXL$WORK.TMP", "prog.txc", "prog.lst", "prog.dmp", "bad.txc"}) {
    write(std::string(link) + ".target", "precious");
    fs::create_symlink(std::string(link) + ".target", work / link);
  }
  EXPECT_EQ(run({"prog.txl", "-Lprog.lst", "-Xprog.dmp"}).status, 0);
  EXPECT_EQ(run({"bad.txl"}).status, 1);
  for (const char* link : {"TXL$WORK.TMP", "prog.txc", "prog.lst", "prog.dmp", "bad.txc"}) {
    SCOPED_TRACE(link);
    std::ifstream target(work / (std::string(link) + ".target"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "precious");
  }
  EXPECT_TRUE(fs::is_symlink(work / "TXL$WORK.TMP"));  // not an output: left alone
  for (const char* output : {"prog.txc", "prog.lst", "prog.dmp", "bad.txc"}) {
    EXPECT_FALSE(fs::is_symlink(work / output)) << output;
  }
  EXPECT_GT(fs::file_size(work / "prog.txc"), 2u);
  EXPECT_EQ(fs::file_size(work / "bad.txc"), 0u);
}

// After a success, errors or a fatal stop the folder holds exactly the files
// a compile leaves: no half-made output under another name.
TEST_F(Files, OnlyTheDocumentedFilesAreLeft) {
  write("ok.txl", "R[1] = 1\n");
  write("bad.txl", "@\n");
  write("stop.txl", "INCLUDE nothere\n");
  write("grow.txl", "DEFINE A = A A\nA\n");
  EXPECT_EQ(run({"ok.txl", "-Lok.lst", "-Xok.dmp"}).status, 0);
  EXPECT_EQ(run({"bad.txl", "-Lbad.lst", "-Xbad.dmp"}).status, 1);
  EXPECT_EQ(run({"stop.txl", "-Lstop.lst"}).status, 1);
  EXPECT_EQ(names(), (Names{"bad.lst", "bad.txc", "bad.txl", "grow.txl", "ok.dmp", "ok.lst", "ok.txc",
                            "ok.txl", "stop.lst", "stop.txc", "stop.txl"}));
  // A fatal stop after the scratch file was made leaves it, empty.
  EXPECT_EQ(run({"grow.txl"}).status, 1);
  EXPECT_EQ(fs::file_size(work / "TXL$WORK.TMP"), 0u);
  EXPECT_EQ(fs::file_size(work / "grow.txc"), 0u);
}

// Two compiles at once in one folder, each with its dump: every dump is the
// code of its own program.
TEST_F(Files, CompilesSideBySideKeepTheirOwnDumps) {
  std::string a;
  std::string b;
  for (int i = 1; i <= 300; ++i) {
    a += "R[" + std::to_string(i) + "] = " + std::to_string(i) + "\n";
    b += "R[" + std::to_string(i) + "] = R[" + std::to_string(i + 1) + "] * 3\n";
  }
  write("a.txl", a);
  write("b.txl", b);
  ASSERT_EQ(run({"a.txl", "-Xa.want"}).status, 0);
  ASSERT_EQ(run({"b.txl", "-Xb.want"}).status, 0);
  const std::string want_a = run({"a.txl"}).files.at("a.want");
  const std::string want_b = run({"b.txl"}).files.at("b.want");
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    CompilerRun ra;
    CompilerRun rb;
    std::thread other([&] { rb = run({"b.txl", "-Xb.dmp"}); });
    ra = run({"a.txl", "-Xa.dmp"});
    other.join();
    ASSERT_EQ(ra.status, 0) << ra.output;
    ASSERT_EQ(rb.status, 0) << rb.output;
    std::ifstream da(work / "a.dmp", std::ios::binary);
    std::ifstream db(work / "b.dmp", std::ios::binary);
    // (Compared as a whole: a mismatch of two code dumps prints nothing useful.)
    ASSERT_TRUE(std::string(std::istreambuf_iterator<char>(da), {}) == want_a) << "a.dmp is not a's code";
    ASSERT_TRUE(std::string(std::istreambuf_iterator<char>(db), {}) == want_b) << "b.dmp is not b's code";
  }
}

// A device or a pipe is refused as a source or an include, at once: it may
// never end (/dev/zero) or never deliver (a pipe with no writer).
TEST_F(Files, OnlyRegularFilesAreRead) {
  ASSERT_EQ(mkfifo((work / "pipe.txl").c_str(), 0600), 0);
  write("zero.txl", "INCLUDE \"/dev/zero\"\n");
  write("piped.txl", "R[1] = 1\nINCLUDE pipe\n");
  const struct {
    const char* source;
    const char* last_line;
  } cases[] = {
      {"zero.txl", "Include file is not a regular file: \"/dev/zero\"\n"},
      {"piped.txl", "Include file is not a regular file: \"pipe.txl\"\n"},
      {"/dev/zero", "Source file is not a regular file: \"/dev/zero\"\n"},
      {"pipe.txl", "Source file is not a regular file: \"pipe.txl\"\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.source);
    const CompilerRun r = run({k.source, "-Onamed.txc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.output.ends_with(k.last_line)) << r.output;
  }
}

// Everything written to the FIFO at `path` until its writer closes it
// (given up after 20 s, so a compile that never opens it fails the test
// instead of hanging it).
std::string read_fifo(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "(cannot open)";
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 && (p.revents & POLLHUP)) {
      break;  // the writer came and went
    }
  }
  ::close(fd);
  return got;
}

// -L, -O and -X naming a device or a FIFO write into it, as any program
// writes to /dev/null: the name stays what it was (a run as root used to
// put a regular file in place of the device node), and a FIFO's reader gets
// what a regular file would hold.
TEST_F(Files, DevicesAndFifosAreWrittenInPlace) {
  write("prog.txl", "R[1] = 1\n");
  const CompilerRun want = run({"prog.txl", "-Lwant.lst", "-Owant.txc", "-Xwant.dmp"});
  ASSERT_EQ(want.status, 0);
  const bool root = geteuid() == 0;
  if (root) {
    // The numbers of the system's null device, in a folder of the test.
    ASSERT_EQ(mknod((work / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  }
  const struct {
    char option;
    const char* want;
  } outputs[] = {{'L', "want.lst"}, {'O', "want.txc"}, {'X', "want.dmp"}};
  for (const auto& o : outputs) {
    SCOPED_TRACE(o.option);
    // The listing names the object: the same name as the run it is compared with.
    const auto args = [&](const char* name) {
      std::vector<std::string> a = {"prog.txl", std::string("-") + o.option + name};
      if (o.option != 'O') a.push_back("-Owant.txc");
      return a;
    };
    if (root) {
      const CompilerRun r = run(args("null"));
      EXPECT_EQ(r.status, 0) << r.output;
      struct stat st {};
      ASSERT_EQ(lstat((work / "null").c_str(), &st), 0);
      EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    ASSERT_EQ(mkfifo((work / "pipe").c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = read_fifo(work / "pipe"); });
    const CompilerRun r = run(args("pipe"));
    reader.join();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(work / "pipe")));
    EXPECT_TRUE(got == want.files.at(o.want)) << got;
    fs::remove(work / "pipe");
  }
  // Nothing half-made is left beside them, and the scratch file is gone.
  Names left = {"prog.txl", "want.dmp", "want.lst", "want.txc"};
  if (root) left.insert(left.begin(), "null");
  EXPECT_EQ(names(), left);
}

// A listing, object or dump the user may not write is refused, as the
// shell's ">>" refuses it, and keeps its contents and mode; the folder
// itself is open to the user, so replacing the file would have worked.
// Root may write a file of mode 0444, so as root the run is made as
// nobody, and what root gets is checked too.
TEST_F(Files, AFileTheUserMayNotWriteIsRefused) {
  write("prog.txl", "R[1] = 1\n");
  fs::permissions(dir, fs::perms::all);
  fs::permissions(work, fs::perms::all);
  const bool root = geteuid() == 0;
  const struct {
    const char* option;
    const char* message;
  } cases[] = {
      {"-Lro.lst", "Can't open listing file: \"ro.lst\"\n"},
      {"-Oro.lst", "Can't open object file: \"ro.lst\"\n"},
      {"-Xro.lst", "Can't open dump file: \"ro.lst\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    write("ro.lst", "precious");
    fs::permissions(work / "ro.lst", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::vector<std::string> args = {"prog.txl", c.option};
    if (std::string(c.option) != "-Oro.lst") args.push_back("-Oprog.out");
    std::vector<std::string> as_nobody = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                          TXL_COMPILE_PROGRAM};
    as_nobody.insert(as_nobody.end(), args.begin(), args.end());
    const CompilerRun r = root ? run_in("/usr/bin/setpriv", dir, work, as_nobody, "")
                               : run_in(TXL_COMPILE_PROGRAM, dir, work, args, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.output.ends_with(c.message)) << r.output;
    EXPECT_EQ(r.files.at("ro.lst"), "precious");
    EXPECT_EQ(fs::status(work / "ro.lst").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const Names left = names();
    EXPECT_TRUE(
        std::none_of(left.begin(), left.end(), [](const std::string& n) { return n.ends_with(".tmp"); }));
    if (root) {
      // Root may write it, as ">>" lets root: the listing is replaced.
      const CompilerRun as_root = run(args);
      EXPECT_EQ(as_root.status, 0) << as_root.output;
      EXPECT_NE(as_root.files.at("ro.lst"), "precious");
    }
    fs::remove(work / "ro.lst");
    fs::remove(work / "prog.out");
  }
}

// A regular file far larger than the text limit stops at the limit.
TEST_F(Files, ReadingStopsAtTheTextLimit) {
  write("prog.txl", "INCLUDE big.txl\n");
  {
    std::ofstream big(work / "big.txl", std::ios::binary);
    const std::string line = "{" + std::string(250, 'c') + "}\r\n";
    for (int i = 0; i < 40000; ++i) big << line;  // 10 MB
  }
  const CompilerRun r = run({"prog.txl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.output.ends_with("\nSource file too long.\n")) << r.output;
}

// A source named by its absolute path is a source, whatever letter follows
// the "/"; its object goes beside it.  "/n" and "/lname" stay switches.
TEST_F(Files, AbsolutePathsAreSources) {
  fs::create_directories(work / "sub.d");
  write("sub.d/prog.txl", "");
  const std::string path = (work / "sub.d" / "prog.txl").string();
  ASSERT_EQ(path[0], '/');
  const CompilerRun r = run({path, "/n", "/lprog.lst"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(fs::file_size(work / "sub.d" / "prog.txc"), 6u);  // -N: the halt and the check word
  EXPECT_TRUE(fs::exists(work / "prog.lst"));
}

}  // namespace
}  // namespace txl::golden
