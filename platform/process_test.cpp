// Child processes on the system they are built for (under wine for the
// Windows build): arguments with blanks, quotes and backslashes reach the
// child exactly, as its C runtime and this tree's argument reader split
// them; standard output and error go to their files and standard input
// reads as empty; exit statuses and start errors come back.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace txl::platform {
namespace {

namespace fs = std::filesystem;

struct Process : testing::Test {
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string path(const std::string& name) const { return dir.string() + "/" + name; }
  // A file's text with CR LF line ends made LF.
  std::string read(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::erase(text, '\r');
    return text;
  }
  std::string child = ExecutableDirectory() + "/txl_print_args";
  fs::path dir = fs::temp_directory_path() / ("txl-process-" + std::to_string(std::random_device{}()));
};

TEST_F(Process, ArgumentsReachTheChildExactly) {
  const std::vector<std::string> args = {
      "plain",   "two words",   "",         "\"",         "a\"b",        "\"quoted\"",   "back\\slash",
      "trail\\", "trail two\\", "end\\\\",  "\\\"",       "\\\\\"x\\\\", "\\\\ \\\\",    "tab\there",
      "  lead",  "trail  ",     "a\\\\b c", "semi;colon", "%PATH%",      "<in >out |&^", "d\"\"e",
  };
  std::vector<std::string> argv = {child};
  argv.insert(argv.end(), args.begin(), args.end());
  const SpawnResult r = SpawnAndWait(argv, path("out.txt"), path("err.txt"));
  ASSERT_EQ(r.start_error, 0);
  EXPECT_EQ(r.exit_status, 0);
  std::string expected;
  for (const std::string& a : args) expected += "argv [" + a + "]\n";
  for (const std::string& a : args) expected += "args [" + a + "]\n";
  expected += "stdin 0\n";
  EXPECT_EQ(read("out.txt"), expected);
  EXPECT_EQ(read("err.txt"), "to stderr\n");
}

TEST_F(Process, ExitStatusAndStartErrors) {
  SpawnResult r = SpawnAndWait({child, "--exit=3"}, path("out.txt"));
  EXPECT_EQ(r.start_error, 0);
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(read("out.txt"), "argv [--exit=3]\nargs [--exit=3]\n");

  // Only the error stream redirected: the output stays this process's.
  r = SpawnAndWait({child, "--exit=0"}, "", path("err.txt"));
  EXPECT_EQ(r.start_error, 0);
  EXPECT_EQ(read("err.txt"), "to stderr\n");

  EXPECT_EQ(SpawnAndWait({path("no-such-program")}, path("out.txt")).start_error, ENOENT);
  EXPECT_EQ(SpawnAndWait({}, "").start_error, EINVAL);
  EXPECT_NE(SpawnAndWait({child}, path("no/such/dir/out.txt")).start_error, 0);
  // Discarded output: the null device is a place to write.
  EXPECT_EQ(SpawnAndWait({child, "--exit=5"}, kNullDevice, kNullDevice).exit_status, 5);
}

}  // namespace
}  // namespace txl::platform
