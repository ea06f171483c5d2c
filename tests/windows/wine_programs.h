// The Windows programs of the cross build run under wine, for the tests
// beside them: their output with LF line ends, COM ports of the test's wine
// prefix, and Linux paths as a wine program names them.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/link/programs.h"
#include "tests/windows/line_ends.h"

namespace txl::testing {

/// The cross build's `program`.exe.
inline std::string windows_program(const std::string& program) {
  return std::string(TXL_WINDOWS_BIN) + "/" + program + ".exe";
}

/// A Windows program of the cross build run under wine, its output with LF
/// line ends.
inline RunResult run_exe(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> a = {windows_program(program)};
  a.insert(a.end(), args.begin(), args.end());
  RunResult r = run_program(TXL_WINE_RUN, a, 90000);
  r.out = lf_line_ends(r.out);
  r.err = lf_line_ends(r.err);
  return r;
}

/// A program that counts R[100] up every 10 ms, compiled by the Linux
/// compiler in `dir` (count.txl, count.txc): the object's bytes, "" when
/// it did not compile.
inline std::string compiled_counter(const std::string& dir) {
  const std::filesystem::path source = std::filesystem::path(dir) / "count.txl";
  std::ofstream(source) << "START:\n  R[100] = R[100] + 1\n  DELAY 10\n  GOTO START\n";
  if (run_program(TXL_COMPILE_PROGRAM, {source.string()}).status != 0) return "";
  return read_file((std::filesystem::path(dir) / "count.txc").string());
}

/// COMn of the test's wine prefix, linked to `device`.
inline std::string wine_com_port(int n, const std::string& device) {
  namespace fs = std::filesystem;
  const fs::path link = fs::path(std::getenv("TXL_WINEPREFIX")) / "dosdevices" / ("com" + std::to_string(n));
  std::error_code ec;
  fs::remove(link, ec);
  fs::create_symlink(device, link);
  return "COM" + std::to_string(n) + ":";
}

/// A Linux path as a wine program reaches it: through drive Z:.
inline std::string wine_path(const std::filesystem::path& path) { return "Z:" + path.string(); }

}  // namespace txl::testing
