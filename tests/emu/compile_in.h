// Compiling a program for an end-to-end test: the project's compiler run
// in-process in the program's folder, as a user would run it there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "compiler/driver.h"

namespace txl::testing {

/// Compiles `dir`/`name`.txl in `dir`; the path of the object.  Fails the
/// test on a compile error.
inline std::string compile_in(const std::string& dir, const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  std::istringstream in;
  std::ostringstream out;
  const int status = compiler::compile_main({name + ".txl"}, in, out);
  fs::current_path(old);
  EXPECT_EQ(status, 0) << out.str();
  return dir + "/" + name + ".txc";
}

}  // namespace txl::testing
