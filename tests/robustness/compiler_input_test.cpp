// Generated programs for the compiler, run in-process one Compiler per run:
// random tokens (keywords, operators, numbers, quotes, brackets), long lines,
// deep nesting, INCLUDE and DEFINE lines, -D values, and plain random bytes.
// Whatever the text, a run ends with exactly one closing line (the summary or
// a fatal stop), exit status 0 or 1 to match it, and no object bytes unless
// the compile succeeded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/driver.h"

namespace txl::compiler {
namespace {

namespace fs = std::filesystem;

const char* const kWords[] = {"GOTO",
                              "TRANSMIT",
                              "WAIT",
                              "STOP",
                              "TRANSLATE",
                              "IF",
                              "REPEAT",
                              "WHILE",
                              "SET",
                              "DELAY",
                              "GOSUB",
                              "RETURN",
                              "FOR",
                              "RTS",
                              "CLEAR",
                              "TOGGLE",
                              "READ",
                              "WRITE",
                              "PRINT",
                              "BAUD",
                              "DATA",
                              "PARITY",
                              "CAPITALIZE",
                              "DEBUG",
                              "DUPLEX",
                              "MODE",
                              "MULTIDROP",
                              "LIGHT",
                              "TIMER",
                              "ON",
                              "RECEIVE",
                              "TIMEOUT",
                              "CHANGE",
                              "EVEN",
                              "ODD",
                              "NONE",
                              "HALF",
                              "FULL",
                              "SYMAX",
                              "TXL",
                              "TRUE",
                              "FALSE",
                              "YES",
                              "NO",
                              "OFF",
                              "PORT",
                              "TICK",
                              "HIGHTICK",
                              "CTS",
                              "AND",
                              "OR",
                              "XOR",
                              "NOT",
                              "HEX",
                              "DEC",
                              "UNS",
                              "OCT",
                              "RAW",
                              "BCD",
                              "BYTE",
                              "WORD",
                              "RWORD",
                              "BIN",
                              "TON",
                              "TOFF",
                              "IDEC",
                              "INT",
                              "FRAC",
                              "FDP",
                              "HEXLC",
                              "CRC",
                              "SUM",
                              "SUMW",
                              "MIN",
                              "MAX",
                              "LRC",
                              "LRCW",
                              "CRC16",
                              "SWAP",
                              "CRCAB",
                              "SIN",
                              "COS",
                              "TAN",
                              "ASIN",
                              "ACOS",
                              "ATAN",
                              "SQR",
                              "SQRT",
                              "LN",
                              "EXP",
                              "LOG",
                              "POW",
                              "CHANGED",
                              "EXPIRED",
                              "WEND",
                              "NEXT",
                              "ENDIF",
                              "STEP",
                              "TO",
                              "DOWNTO",
                              "UNTIL",
                              "DO",
                              "THEN",
                              "ELSE",
                              "FLOAT",
                              "TRUNC",
                              "ABS",
                              "VARIABLE",
                              "DEFINE",
                              "PROGRAM",
                              "INCLUDE",
                              "R[",
                              "F[",
                              "Q[",
                              "A[",
                              "]",
                              "(",
                              ")",
                              "[",
                              ",",
                              ":",
                              ".",
                              "\"",
                              "'",
                              "{",
                              "}",
                              "+",
                              "-",
                              "*",
                              "/",
                              "=",
                              "<",
                              ">",
                              "<=",
                              ">=",
                              "<>",
                              "<<",
                              ">>",
                              "&",
                              "|",
                              "^",
                              "!",
                              "~",
                              "#",
                              "$",
                              ";",
                              "%",
                              "@",
                              "\\",
                              "0",
                              "1",
                              "7",
                              "255",
                              "32767",
                              "32768",
                              "65535",
                              "65536",
                              "-1",
                              "99999999999999",
                              "0.5",
                              "1.5E308",
                              "1E-400",
                              "3.",
                              ".E",
                              "$FFFF",
                              "0FFH",
                              "LOOP",
                              "LOOP:",
                              "X",
                              "X1",
                              "M",
                              "A_VERY_LONG_IDENTIFIER_OF_MANY_LETTERS",
                              "\t",
                              " ",
                              "  "};

struct Generator {
  explicit Generator(std::uint32_t seed) : rng(seed) {}
  std::mt19937 rng;

  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }
  std::string word() { return kWords[below(std::size(kWords))]; }
  // One of the macro names M0 to M3.
  std::string macro() { return std::string("M") + static_cast<char>('0' + below(4)); }

  std::string tokens(std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) {
      s += word();
      if (below(3) != 0) s += ' ';
    }
    return s;
  }

  std::string line() {
    switch (below(20)) {
      case 0:
        return "DEFINE " + (below(4) == 0 ? word() : macro()) + " = " + tokens(below(6)) +
               (below(2) ? ":" : "");
      case 1: {
        const char* names[] = {"inc.txl", "\"inc.txl\"", "<inc.txl>", "missing.txl", "prog.txl",
                               "",        "\"inc.txl"};
        return "INCLUDE " + std::string(names[below(std::size(names))]);
      }
      case 2: {  // deep nesting
        const char* open[] = {"(", "R[", "F[", "ABS(", "-", "NOT ", "SIN("};
        const std::size_t depth = 1 + below(400);
        std::string s = "R[1] = ";
        const std::string o = open[below(std::size(open))];
        for (std::size_t i = 0; i < depth; ++i) s += o;
        s += "1";
        for (std::size_t i = 0; i < depth; ++i) s += below(8) ? ")" : "]";
        return s;
      }
      case 3:  // a long line
        return tokens(200 + below(600));
      case 4: {  // a quoted text, closed or not
        std::string s = "TRANSMIT \"";
        for (std::size_t n = below(300); n > 0; --n) s += static_cast<char>(32 + below(95));
        if (below(2)) s += '"';
        return s;
      }
      default:
        return tokens(below(12));
    }
  }

  std::string program() {
    std::string s;
    for (std::size_t n = below(30); n > 0; --n) s += line() + (below(10) ? "\n" : "\r\n");
    return s;
  }

  std::string bytes(std::size_t length) {
    std::string s;
    for (std::size_t i = 0; i < length; ++i) s += static_cast<char>(below(256));
    return s;
  }

  // The switches of a run: any of -N -U -V -L -X and a -D with a value
  // from the same vocabulary (never a line end: one argument is one line).
  std::vector<std::string> arguments() {
    std::vector<std::string> args;
    if (below(4) == 0) args.push_back("-N");
    if (below(4) == 0) args.push_back("-U");
    if (below(8) == 0) args.push_back("-V");
    if (below(4) == 0) args.push_back("-Lprog.lst");
    if (below(4) == 0) args.push_back("-Xprog.dmp");
    for (std::size_t n = below(3); n > 0; --n) {
      std::string value = tokens(below(8));
      if (below(6) == 0) value = std::string(70 + below(20), 'V');
      if (below(12) == 0) value = "\"" + value;
      const std::string name = below(6) == 0 ? word() : macro();
      args.push_back("-D" + name + (below(8) ? "=" : "") + value);
    }
    args.push_back("prog.txl");
    return args;
  }
};

// The lines a run may end with besides the summary: the fatal stops a
// program, an include file or a -D value can cause.
bool is_fatal_stop(const std::string& line) {
  for (const char* start :
       {"Invalid macro definition: ", "No closing quote in macro definition.",
        "Macro definition too long: ", "Attempt to redefine reserved word ",
        "Couldn't open include file: ", "Include file includes itself: ", "Source file too long."}) {
    if (line.starts_with(start)) return true;
  }
  return false;
}

bool is_error_summary(const std::string& line) {
  return line.ends_with(" detected. No object generated.") &&
         (line.ends_with(" error detected. No object generated.") ||
          line.ends_with(" errors detected. No object generated."));
}

struct CompilerInput : testing::Test {
  void SetUp() override {
    fs::create_directories(dir);
    fs::current_path(dir);
  }
  void TearDown() override {
    fs::current_path(home);
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(dir, ec);
  }

  static void write(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }

  // One compile of the files as they are now; checks its ending and object.
  void check_run(const std::vector<std::string>& args, int run) {
    std::error_code ec;
    fs::remove("prog.txc", ec);
    std::istringstream in;
    std::ostringstream out;
    const int status = compile_main(args, in, out);
    const std::string output = out.str();
    std::vector<std::string> lines;
    std::istringstream split(output);
    for (std::string l; std::getline(split, l);) lines.push_back(l);

    int endings = 0;
    for (const std::string& l : lines) {
      endings +=
          is_error_summary(l) || l.starts_with("Successful compile. Object length ") || is_fatal_stop(l);
    }
    ASSERT_EQ(endings, 1) << "run " << run << "\n" << output;
    ASSERT_FALSE(lines.empty());
    const std::string& last = lines.back();
    ASSERT_TRUE(status == 0 || status == 1) << run;
    if (last.starts_with("Successful compile. Object length ")) {
      ASSERT_EQ(status, 0) << run << "\n" << output;
      const unsigned words = static_cast<unsigned>(std::stoul(last.substr(34)));
      ASSERT_EQ(fs::file_size("prog.txc"), 2u * words) << run;
    } else {
      ASSERT_TRUE(is_error_summary(last) || is_fatal_stop(last)) << "run " << run << "\n" << output;
      ASSERT_EQ(status, 1) << run;
      if (fs::exists("prog.txc")) {
        ASSERT_EQ(fs::file_size("prog.txc"), 0u) << "run " << run << "\n" << output;
      }
    }
  }

  fs::path home = fs::current_path();
  fs::path dir = fs::temp_directory_path() / ("txl-robust-" + std::to_string(getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(CompilerInput, RandomTokenPrograms) {
  Generator g(20261224);
  for (int run = 0; run < 400; ++run) {
    write("prog.txl", g.program());
    write("inc.txl", g.program());
    check_run(g.arguments(), run);
    if (HasFatalFailure()) return;
  }
}

TEST_F(CompilerInput, RandomBytePrograms) {
  Generator g(77);
  for (int run = 0; run < 300; ++run) {
    write("prog.txl", g.bytes(g.below(3000)));
    write("inc.txl", g.bytes(g.below(500)));
    std::vector<std::string> args = {"prog.txl"};
    if (g.below(3) == 0) args.insert(args.begin(), "-DM=" + g.bytes(g.below(90)));
    check_run(args, run);
    if (HasFatalFailure()) return;
  }
}

// Good-looking programs with single bytes changed, dropped or doubled: the
// damage lands inside statements the parsers otherwise take.
TEST_F(CompilerInput, DamagedPrograms) {
  const std::string base =
      "DEFINE LIMIT = 10\n"
      "START:\n"
      "FOR R[1] = 1 TO LIMIT STEP 2\n"
      "IF R[R[1]] > 5 AND NOT CTS THEN R[2] = (R[1] + 3) * 2 ELSE R[3] = R[1] % 7\n"
      "F[1] = F[2] * 1.5 + FLOAT(R[1])\n"
      "NEXT\n"
      "WHILE R[4] < 10\n"
      "R[4] = R[4] + 1 << 2 | X1F\n"
      "WEND\n"
      "REPEAT\n"
      "R[5] = TRUNC(F[5] * 10.0)\n"
      "UNTIL R[5] = 0\n"
      "IF TRUE AND FALSE OR YES XOR NO THEN STOP\n"
      "GOTO START\n";
  Generator g(4242);
  for (int run = 0; run < 400; ++run) {
    std::string text = base;
    for (std::size_t n = 1 + g.below(4); n > 0; --n) {
      const std::size_t at = g.below(text.size());
      switch (g.below(3)) {
        case 0:
          text[at] = static_cast<char>(g.below(256));
          break;
        case 1:
          text.erase(at, 1 + g.below(8));
          break;
        default:
          text.insert(at, g.word());
          break;
      }
    }
    write("prog.txl", text);
    check_run({"prog.txl"}, run);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace txl::compiler
