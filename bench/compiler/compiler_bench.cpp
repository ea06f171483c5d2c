// Compiles a generated 65,000-character program again and again and prints
// the time per run.  The program is made of blocks such as a channel program
// has: FOR loops, block IFs with ELSE, WHILE and REPEAT loops, integer, bit
// and floating-point assignments, built-in functions, GOSUBs and comments.
// Its code is far larger than a word displacement reaches, so every group of
// blocks calls a subroutine of its own, placed at the group's start.
//
// Usage: compiler_bench [runs]   (default 50)
//        compiler_bench --write-program FILE   (writes the program and stops;
//        the fuzz script seeds its corpus with it)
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
constexpr int kLabelledBlocks = 90;
// About 25,000 bytes of code: a group's GOSUBs reach back to its subroutine.
constexpr int kBlocksPerGroup = 30;

// One block of the program; n numbers its label and varies its registers.
std::string program_block(int n) {
  const std::string r = std::to_string(100 + n % 50);
  // The label table holds 100 names: later blocks go without a label (the
  // groups take two each).
  const std::string label = n < kLabelledBlocks ? "STEP_" + std::to_string(n) + ":\n" : "";
  const std::string group = std::to_string(n / kBlocksPerGroup);
  std::string text;
  if (n % kBlocksPerGroup == 0) {
    text =
        "GOTO GROUP_" + group + "\nREPORT_" + group + ": R[20] = R[20] + 1\nRETURN\nGROUP_" + group + ":\n";
  }
  return text + "{ block " + std::to_string(n) + ": level control of tank " + r + " }\n" + label + "FOR R[" +
         r +
         "] = 1 TO 10 STEP 1\n"
         "  R[200] = R[" +
         r +
         "] * 3 + (R[201] / 4) - ABS(R[202]) + MAX(R[203], 7)\n"
         "  IF R[200] > 500 AND R[5].3 THEN\n"
         "    R[300].2 = TRUE\n"
         "  ELSE\n"
         "    R[300].(R[" +
         r +
         "]) = R[201] < 20 OR CTS\n"
         "  ENDIF\n"
         "NEXT\n"
         "WHILE R[10] <> 0 AND NOT CHANGED(R[11].4)\n"
         "  R[10] = R[10] - 1 { count down }\n"
         "WEND\n"
         "F[400] = F[402] * 1.5 + FLOAT(R[12] << 2)\n"
         "IF F[400] >= 100.0 THEN R[13] = TRUNC(F[400] / 2.0) ELSE R[13] = 0\n"
         "REPEAT\n"
         "  R[11] = R[11] + 1\n"
         "UNTIL R[11] >= 100 OR EXPIRED(2)\n"
         "IF R[14] = " +
         std::to_string(n) + " GOSUB REPORT_" + group + "\n";
}

std::string generate_program() {
  std::string text = "{ generated benchmark program }\n";
  const std::string ending = "STOP\n";
  for (int n = 0;; ++n) {
    const std::string block = program_block(n);
    if (text.size() + block.size() + ending.size() > kProgramLength) break;
    text += block;
  }
  text += ending;
  // Comment lines fill the text to its length.
  while (text.size() < kProgramLength) {
    std::string filler = "{ filler }\n";
    if (text.size() + filler.size() > kProgramLength)
      filler = std::string(kProgramLength - text.size(), '\n');
    text += filler;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--write-program") {
    std::ofstream file(argv[2], std::ios::binary);
    file << generate_program();
    return file.flush() ? 0 : 1;
  }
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
  std::printf("compile of a %zu-character program (loops, IFs, expressions, assignments)\n", program.size());
  std::printf("%s", summary.substr(summary.find('\n') + 1).c_str());
  std::printf("runs: %d  mean: %.3f ms per run  best: %.3f ms\n", runs, total / runs, best);
  return 0;
}
