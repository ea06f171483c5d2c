// Runs scenarios on emulated modules in virtual time.
//
// Each scenario gets fresh modules (the first is "A"; `module NAME` adds
// and selects others).  Time moves only when a step lets it: `wait`, and
// the `within` or `for` of an expectation, tick by tick (10 ms), every
// module and every line between them one tick at a time, so a run is the
// same every time and a minute of module time takes milliseconds.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "txltest/scenario.h"

namespace txl::txltest {

struct RunOptions {
  std::ostream* trace = nullptr;  // the source lines run and the module's notes, when set
  /// A scenario that lets more module time than this pass fails.
  std::uint32_t limit_ticks = kMaxTicks;
};

struct Outcome {
  bool passed = false;
  std::uint32_t ticks = 0;  // module time the scenario took
  int step_line = 0;        // failed step's line in the scenario file
  std::string step;         // failed step as written
  std::string failure;      // what was expected, what came, the modules' state (lines)
};

class Runner {
 public:
  explicit Runner(RunOptions options = {});
  ~Runner();
  Outcome run(const Scenario& scenario);

  struct Program {
    std::string error;
    std::vector<std::uint16_t> words;  // code and check word
    /// For a program from source, "FILE:LINE: text" of each line the
    /// channel's LINE can name (index 0 is line 1), includes expanded.
    std::vector<std::string> lines;
  };

 private:
  /// A program by file and switches, compiled or read once per run.
  const Program& program(const std::string& path, const std::vector<std::string>& switches);

  RunOptions options_;
  std::map<std::string, Program> programs_;
};

/// Compiles a source file with the project's compiler in the source's
/// folder (so its INCLUDEs resolve as they do for `compile`); the object's
/// words, check word last, or false with the compiler's messages.
bool compile_program(const std::string& path, const std::vector<std::string>& switches,
                     std::vector<std::uint16_t>& words, std::string& messages);

/// The lines of a source file as the channel's LINE counts them: its text
/// with every INCLUDE line followed by the included file's lines, each as
/// "FILE:LINE: text" in the file it came from.
std::vector<std::string> source_lines(const std::string& path);

/// Reads an object file's words as a download sends them.
bool read_object_file(const std::string& path, std::vector<std::uint16_t>& words, std::string& error);

}  // namespace txl::txltest
