// Compiles a generated 65,000-character program again and again and prints
// the time per run.  For now the program is what the front end compiles:
// label definitions, DEFINEs, macro uses and comments.
//
// Usage: compiler_bench [runs]   (default 50)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "compiler/driver.h"

namespace {

constexpr std::size_t kProgramLength = 65000;

std::string generate_program() {
  std::string text = "{ generated benchmark program }\n";
  int label = 0;
  int macro = 0;
  for (int line = 0; text.size() < kProgramLength; ++line) {
    std::string next;
    switch (line % 4) {
      case 0:  // a label definition; the table holds 100, so they run out
        next = label < 95 ? "LABEL_" + std::to_string(label++) + ":\n" : "{ no more labels }\n";
        break;
      case 1:
        next = "DEFINE NOTE_" + std::to_string(macro) + " = { note " + std::to_string(macro) + " }\n";
        ++macro;
        break;
      case 2:  // a use of the macro just made: it expands into a comment
        next = "NOTE_" + std::to_string(macro - 1) + "\n";
        break;
      default:
        next = "{ a comment line about nothing in particular, to fill the text }\n";
    }
    if (text.size() + next.size() > kProgramLength) next = std::string(kProgramLength - text.size(), '\n');
    text += next;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("txl-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  const std::string program = generate_program();
  std::ofstream("bench.txl", std::ios::binary) << program;

  std::string summary;
  double best = 1e9;
  double total = 0;
  for (int i = 0; i < runs; ++i) {
    std::ostringstream out;
    std::istringstream in;
    const auto start = std::chrono::steady_clock::now();
    const int status = txl::compiler::compile_main({"bench.txl"}, in, out);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) {
      std::fprintf(stderr, "the benchmark program did not compile:\n%s", out.str().c_str());
      return 1;
    }
    best = std::min(best, ms);
    total += ms;
    summary = out.str();
  }
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  std::printf("compile of a %zu-character program (labels, DEFINEs, macro uses, comments)\n", program.size());
  std::printf("%s", summary.substr(summary.find('\n') + 1).c_str());
  std::printf("runs: %d  mean: %.3f ms per run  best: %.3f ms\n", runs, total / runs, best);
  return 0;
}
