// Results as test tools report them: a line per scenario for people, TAP
// for standard output, JUnit XML for CI systems.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "txltest/runner.h"

namespace txl::txltest {

struct Result {
  std::string file;
  std::string name;
  double wall_ms = 0;
  Outcome outcome;
};

/// "PASS file: name (module time, wall time)", and for a failure the step,
/// its line and the outcome's lines.
void write_text(std::ostream& out, const Result& r);
/// The whole run as TAP version 13.
void write_tap(std::ostream& out, const std::vector<Result>& results);
/// The whole run as one JUnit testsuite.
void write_junit(std::ostream& out, const std::vector<Result>& results);

/// What failed, in a few lines: "FILE:LINE: STEP" and the outcome's lines.
std::string failure_text(const Result& r);

}  // namespace txl::txltest
