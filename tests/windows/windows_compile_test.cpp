// compile.exe under wine against this build's compile, on every golden case
// and every example: the same exit status, the same messages (standard
// output is text, so its line ends are CR LF on Windows: compared after
// CR LF becomes LF) and the same files byte for byte: object, listing, dump
// and whatever else the run left.  Each case runs twice in its folder, so
// that the second run's outputs replace the first's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/compiler/golden.h"
#include "tests/windows/line_ends.h"

namespace txl::golden {
namespace {

namespace fs = std::filesystem;

// The case's runs by both compilers, each in a folder of its own.
void compare(const Case& c, const std::vector<std::string>& args) {
  const fs::path base =
      fs::temp_directory_path() / ("txl-windows-" + c.name + "-" + std::to_string(getpid()));
  CompilerRun linux_run = run_compiler(TXL_COMPILE_PROGRAM, base / "linux", c, args);
  CompilerRun windows_run = run_compiler(TXL_COMPILE_EXE, base / "windows", c, args);
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("run " + std::to_string(round));
    EXPECT_EQ(windows_run.status, linux_run.status);
    EXPECT_EQ(lf_line_ends(windows_run.output), linux_run.output);
    EXPECT_EQ(windows_run.error_output, "");
    ASSERT_EQ(windows_run.files.size(), linux_run.files.size());
    for (const auto& [name, bytes] : linux_run.files) {
      ASSERT_TRUE(windows_run.files.contains(name)) << name;
      // (A whole-file mismatch of code bytes prints nothing useful.)
      EXPECT_TRUE(windows_run.files.at(name) == bytes) << name << " differs";
    }
    if (round == 1) {
      const std::string input = c.stdin_line ? *c.stdin_line + "\n" : std::string();
      linux_run = run_in(TXL_COMPILE_PROGRAM, base / "linux", base / "linux" / "work", args, input);
      windows_run = run_in(TXL_COMPILE_EXE, base / "windows", base / "windows" / "work", args, input);
    }
  }
  if (!testing::Test::HasFailure()) fs::remove_all(base);
}

std::vector<std::string> stems(const char* folder, const char* extension) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    if (e.path().extension() == extension) names.push_back(e.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

class WindowsGolden : public testing::TestWithParam<std::string> {};

TEST_P(WindowsGolden, SameAsLinux) {
  const Case c = parse_case(fs::path(TXL_GOLDEN_CASES) / (GetParam() + ".case"));
  compare(c, harness_args(c));
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsGolden, testing::ValuesIn(stems(TXL_GOLDEN_CASES, ".case")),
                         test_name);

class WindowsExample : public testing::TestWithParam<std::string> {};

// In a copy of the examples folder (its includes are relative to it).
TEST_P(WindowsExample, SameAsLinux) {
  Case c;
  c.name = "example-" + GetParam();
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(TXL_EXAMPLES)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    c.files[fs::relative(e.path(), TXL_EXAMPLES).generic_string()] = text.str();
  }
  compare(c, {GetParam() + ".txl", "-L" + GetParam() + ".lst", "-X" + GetParam() + ".dmp"});
}

INSTANTIATE_TEST_SUITE_P(Examples, WindowsExample, testing::ValuesIn(stems(TXL_EXAMPLES, ".txl")), test_name);

}  // namespace
}  // namespace txl::golden
