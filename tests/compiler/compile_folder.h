// A test that runs the real `compile` in a folder of its own: `work`, in a
// fresh `dir` named for the test, removed when the test passed (kept for a
// look when it failed).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/compiler/golden.h"

namespace txl::golden {

struct CompileFolder : testing::Test {
  explicit CompileFolder(const std::string& prefix)
      : dir(std::filesystem::temp_directory_path() /
            (prefix + std::to_string(getpid()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name())),
        work(dir / "work") {}
  void SetUp() override { std::filesystem::create_directories(work); }
  void TearDown() override {
    std::error_code ec;
    if (!HasFailure()) std::filesystem::remove_all(dir, ec);
  }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(work / name, std::ios::binary) << text;
  }
  CompilerRun run(const std::vector<std::string>& args) const {
    return run_in(TXL_COMPILE_PROGRAM, dir, work, args, "");
  }

  std::filesystem::path dir;
  std::filesystem::path work;
};

}  // namespace txl::golden
