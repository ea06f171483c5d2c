// Compiles a generated 65,000-character program again and again and prints
// the time per run, against the time GNU as (m68k-linux-gnu-as) needs to
// assemble the same program's listing: the compile runs in this process, the
// assembler as its own, each best of its runs, and the ratio is printed
// against the goal of 0.15.  The program is made of blocks such as a channel program
// has: FOR loops, block IFs with ELSE, WHILE and REPEAT loops, integer, bit
// and floating-point assignments, built-in functions, GOSUBs and comments.
// Its code is far larger than a word displacement reaches, so every group of
// blocks calls a subroutine of its own, placed at the group's start.
//
// Usage: compiler_bench [runs]   (default 50)
//        compiler_bench --write-program FILE   (writes the program and stops;
//        the fuzz script seeds its corpus with it)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/driver.h"
#include "compiler/runtime.h"

extern char** environ;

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

// The listing as GNU as reads it: the runtime's entries and channel data
// offsets as symbols in place of the include, no .opt lines, and "|" for
// the comment character.
std::string assembler_input(const std::string& listing) {
  namespace rt = txl::compiler::runtime;
  std::string text;
  for (const auto& e : rt::kEntries) text += std::string(e.symbol) + " = " + std::to_string(e.address) + "\n";
  text += std::string(rt::kChkCts.symbol) + " = " + std::to_string(rt::kChkCts.address) + "\n";
  for (const auto& f : rt::kA5Fields) text += std::string(f.symbol) + " = " + std::to_string(f.offset) + "\n";
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("\t.include") || line.starts_with("\t.opt")) continue;
    for (char& ch : line) {
      if (ch == ';') ch = '|';
    }
    text += line + "\n";
  }
  return text;
}

// Runs `argv` with its output thrown away; the milliseconds it took, or a
// negative number when it could not be run or failed.
double timed_run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The best time GNU as takes over the listing of the benchmark program, or a negative
// number when the assembler is not there or rejects the listing.
double assembler_best(int runs) {
  std::ostringstream out;
  std::istringstream in;
  if (txl::compiler::compile_main({"bench.txl", "-Lbench.lst"}, in, out) != 0) return -1;
  std::ifstream listing_file("bench.lst", std::ios::binary);
  std::ostringstream listing;
  listing << listing_file.rdbuf();
  std::ofstream("bench.s", std::ios::binary) << assembler_input(listing.str());
  double best = -1;
  for (int i = 0; i < runs; ++i) {
    const double ms =
        timed_run({"m68k-linux-gnu-as", "--register-prefix-optional", "-o", "bench.o", "bench.s"});
    if (ms < 0) return -1;
    best = best < 0 ? ms : std::min(best, ms);
  }
  return best;
}

constexpr double kGoal = 0.15;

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
  const double assembler = assembler_best(std::min(runs, 20));
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  std::printf("compile of a %zu-character program (loops, IFs, expressions, assignments)\n", program.size());
  std::printf("%s", summary.substr(summary.find('\n') + 1).c_str());
  std::printf("runs: %d  mean: %.3f ms per run  best: %.3f ms\n", runs, total / runs, best);
  if (assembler < 0) {
    std::printf("GNU as (m68k-linux-gnu-as) not run or failed on the listing: no ratio\n");
  } else {
    std::printf("GNU as on the listing: best %.3f ms; compile / as = %.3f (goal <= %.2f: %s)\n", assembler,
                best / assembler, kGoal, best / assembler <= kGoal ? "met" : "not met");
  }
  return 0;
}
