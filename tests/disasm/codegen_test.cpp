// The expression and statement compilers end to end: each case compiles a
// small program and pins its code words (or its diagnostic), and every
// successful case is also judged by binutils' disassembler against the
// listing.  Words are written as hex; programs are compiled with -N unless
// the case asks for line markers, so the words are the statement's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/passes.h"
#include "compiler/source.h"
#include "tests/disasm/disasm_check.h"

namespace txl::compiler {
namespace {

struct Result {
  int errors = 0;
  std::string output;
  std::string listing;
  std::vector<std::uint8_t> code;
  std::string words() const {
    std::string s;
    for (std::size_t i = 0; i + 1 < code.size(); i += 2) {
      char w[8];
      std::snprintf(w, sizeof w, "%s%02X%02X", s.empty() ? "" : " ", code[i], code[i + 1]);
      s += w;
    }
    return s;
  }
};

enum Flags { kNone = 0, kLines = 1, kUnsigned = 2 };

Result compile_text(const std::string& text, int flags = kNone) {
  std::ostringstream out;
  std::ostringstream listing;
  Compiler c(out);
  c.settings.source_name = "T.TXL";
  c.settings.no_line_numbers = (flags & kLines) == 0;
  c.settings.unsigned_arithmetic = (flags & kUnsigned) != 0;
  c.listing = &listing;
  c.cased_text = text;
  make_upper_text(c);
  Result r;
  r.errors = run_passes(c);
  r.output = out.str();
  r.listing = listing.str();
  r.code.assign(c.code.begin(), c.code.begin() + c.code_position);
  return r;
}

// Words of a case, joined with single blanks.
std::string words(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) {
    if (!s.empty()) s += ' ';
    s += p;
  }
  return s;
}

// The closing call of a program whose end is reachable.
constexpr std::string_view kHalt = "4EB8 0230";
// R[3] = <value in d1>: the register number, made 0-based, exchanged, RSET.
std::string set_r3(std::string_view value) { return words({"7003 5340", value, "C141 4EB8 024E"}); }
// R[1] = <value in d1>.
std::string r1_is(std::string_view value) { return words({"7001 5340", value, "C141 4EB8 024E"}); }
// IF <cond> THEN STOP: the condition into d0, tested, and the STOP skipped.
std::string if_stop(std::string_view condition) {
  return words({condition, "0800 0000 6700 0006 4EB8 0230", kHalt});
}
constexpr std::string_view kTrueThenStop = "7001 0800 0000 6700 0006 4EB8 0230";
constexpr std::string_view kR1IntoD0 = "7001 3F00 4EB8 0248 301F";
// The comparison result into d0 after the given branch word.
std::string result(std::string_view branch) { return words({branch, "7000 6002 7001"}); }
constexpr std::string_view kFrame = "4E56 FFE0";
constexpr std::string_view kFrameToD1 = "222E FFFC 4E5E";
constexpr std::string_view kStoreFloat = "C141 4EB8 024E 5241 4840 4EB8 024E";
// F[n] into fp0 with the register number loaded by `load` into d1.
std::string f_read(std::string_view load) {
  return words({load, "3F01 5241 3F01 4EB8 0248 3D5F FFFC 4EB8 0248 3D5F FFFE"});
}

struct CodeCase {
  const char* name;
  const char* source;
  std::string words;  // the whole image, closing halt included
  int flags = kNone;
};

// Each image is judged by the words given and by the disassembler.
void expect_code(const CodeCase& k) {
  SCOPED_TRACE(k.name);
  const Result r = compile_text(k.source, k.flags);
  ASSERT_EQ(r.errors, 0) << r.output;
  EXPECT_EQ(r.words(), k.words);
  EXPECT_EQ(disasm::check_listing(k.name, r.listing, r.code), "") << r.listing;
}

TEST(IntegerExpressions, OperandsAndOperators) {
  const CodeCase cases[] = {
      {"precedence", "R[3] = 1+2*3", words({set_r3("7201 7402 7603 C5C3 D242"), kHalt})},
      {"moveq limit", "R[3] = 127", words({set_r3("727F"), kHalt})},
      {"move.w above", "R[3] = 128", words({set_r3("323C 0080"), kHalt})},
      {"negated literal", "R[3] = -128", words({set_r3("323C 0080 4441"), kHalt})},
      {"largest literal", "R[3] = 65535", words({set_r3("323C FFFF"), kHalt})},
      {"hex literal", "R[3] = X1F", words({set_r3("721F"), kHalt})},
      {"named constant", "R[3] = EVEN", words({set_r3("7202"), kHalt})},
      {"unary minus", "R[3] = -5", words({set_r3("7205 4441"), kHalt})},
      {"complement", "R[3] = ~0", words({set_r3("7200 4641"), kHalt})},
      {"minus minus", "R[3] = 1 - -2", words({set_r3("7201 7402 4442 9242"), kHalt})},
      {"subtract", "R[3] = 9-4", words({set_r3("7209 7404 9242"), kHalt})},
      {"signed divide", "R[3] = 9/4", words({set_r3("7209 7404 48C1 83C2"), kHalt})},
      {"signed modulo", "R[3] = 9%4", words({set_r3("7209 7404 48C1 83C2 4841"), kHalt})},
      {"unsigned multiply", "R[3] = 9*4", words({set_r3("7209 7404 C2C2"), kHalt}), kUnsigned},
      {"unsigned divide", "R[3] = 9/4", words({set_r3("7209 7404 0281 0000 FFFF 82C2"), kHalt}), kUnsigned},
      {"unsigned modulo", "R[3] = 9%4", words({set_r3("7209 7404 0281 0000 FFFF 82C2 4841"), kHalt}),
       kUnsigned},
      {"shifts", "R[3] = 1<<2>>1", words({set_r3("7201 7402 E569 7401 E469"), kHalt})},
      {"bitwise", "R[3] = 1&2|4^8", words({set_r3("7201 7402 C242 7404 8242 7408 B541"), kHalt})},
      {"parentheses", "R[3] = (1+2)*3", words({set_r3("7201 7402 D242 7403 C3C2"), kHalt})},
      {"flat sum stays in d1 d2", "R[3] = 1+1+1+1+1+1+1+1+1",
       words({set_r3("7201 7401 D242 7401 D242 7401 D242 7401 D242 7401 D242 7401 D242 7401 D242 7401 D242"),
              kHalt})},
      {"register read", "R[3] = R[7]", words({set_r3("7207 3F01 4EB8 0248 321F"), kHalt})},
      {"register 2048", "R[3] = R[2048]", words({set_r3("323C 0800 3F01 4EB8 0248 321F"), kHalt})},
      {"computed register", "R[3] = R[1+1]", words({set_r3("7201 7401 D242 3F01 4EB8 0248 321F"), kHalt})},
      {"dollar", "R[3] = $", words({set_r3("2208 928A 5241"), kHalt})},
      {"port", "R[3] = PORT", words({set_r3("7200 122D 0097"), kHalt})},
      {"tick", "R[3] = TICK", words({set_r3("222D 00AE"), kHalt})},
      {"hightick", "R[3] = HIGHTICK", words({set_r3("322D 00AE"), kHalt})},
      {"divide by register", "R[3] = 10/R[1]",
       words({set_r3("720A 7401 3F02 4EB8 0248 341F 48C1 83C2"), kHalt})},
      {"divide by function", "R[3] = 10/SWAP(0)",
       words({set_r3("720A 7400 3F02 4EB8 0308 341F 48C1 83C2"), kHalt})},
  };
  for (const CodeCase& k : cases) expect_code(k);
}

struct ErrorCase {
  const char* name;
  const char* source;
  const char* first_line;  // the first line printed for the error
  int flags = kNone;
};

void expect_error(const ErrorCase& k) {
  SCOPED_TRACE(k.name);
  const Result r = compile_text(k.source, k.flags);
  EXPECT_GE(r.errors, 1);
  EXPECT_EQ(r.output.substr(0, r.output.find('\n')), k.first_line) << r.output;
}

// The compile-time value follows every operator, so a register number that is
// a constant expression is checked like a literal; any register read or
// function call makes it a run-time number, which is not checked.
TEST(IntegerExpressions, ConstantRegisterNumbers) {
  struct Number {
    const char* expression;
    bool rejected;
  };
  const Number numbers[] = {
      {"4096/2", false},  {"(1<<11)+1", true},   {"2050-1", true},   {"X800", false},
      {"X801", true},     {"3%2", false},        {"-1", true},       {"~0 & 7", false},
      {"1 | 2048", true}, {"2 ^ 2", true},       {"4097>>1", false}, {"2*R[1]", false},
      {"R[1]*0", false},  {"0*R[1]", false},     {"5/R[1]", false},  {"1-2*(3-5)", false},
      {"-(3-4)", false},  {"SWAP(9999)", false}, {"ABS(-3)", false}, {"-2049+4097", false},
  };
  for (const Number& n : numbers) {
    const std::string text = std::string("R[3] = R[") + n.expression + "]";
    SCOPED_TRACE(text);
    const Result r = compile_text(text);
    if (n.rejected) {
      EXPECT_EQ(r.output.substr(0, r.output.find('\n')), "T.TXL(1) : error 6 Register number not in 1..2048");
    } else {
      EXPECT_EQ(r.errors, 0) << r.output;
    }
  }
}

TEST(IntegerExpressions, Errors) {
  const ErrorCase cases[] = {
      {"constant too big", "R[3] = 65536", "T.TXL(1) : error 31 Constant out of range -32768..65535"},
      {"register 0", "R[3] = R[0]", "T.TXL(1) : error 6 Register number not in 1..2048"},
      {"register 2049", "R[3] = R[2049]", "T.TXL(1) : error 6 Register number not in 1..2048"},
      {"divide by zero", "R[3] = R[5]/0", "T.TXL(1) : error 72 Division by 0"},
      {"modulo by zero", "R[3] = 10%(2-2)", "T.TXL(1) : error 72 Division by 0"},
      {"nested too deep", "R[3] = 1+(1+(1+(1+(1+(1+(1+(1+1)))))))",
       "T.TXL(1) : error 27 Expression too complex. Use register for intermediate variable"},
      {"minus minus", "R[3] = - -2", "T.TXL(1) : error 18 Integer expression expected in assignment"},
      {"minus complement", "R[3] = -~2", "T.TXL(1) : error 18 Integer expression expected in assignment"},
      {"missing parenthesis", "R[3] = (1+2", "T.TXL(1) : error 18 Integer expression expected in assignment"},
      {"blank in R [", "R[3] = R [3]", "T.TXL(1) : error 18 Integer expression expected in assignment"},
  };
  for (const ErrorCase& k : cases) expect_error(k);
}

// Parentheses, register numbers and calls may each keep their target
// register, so their nesting is bounded on its own: a text deep enough to
// exhaust the stack gets error 27 instead.
TEST(Expressions, NestingIsBounded) {
  const auto nested = [](const char* open, const char* inner, const char* close, int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += inner;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
  };
  const char* too_complex =
      "T.TXL(1) : error 27 Expression too complex. Use register for intermediate variable";
  for (int depth : {101, 30000}) {
    SCOPED_TRACE(depth);
    Result r = compile_text("R[1] = " + nested("(", "1", ")", depth));
    EXPECT_EQ(r.output.substr(0, r.output.find('\n')), too_complex);
    r = compile_text("IF " + nested("(", "TRUE", ")", depth) + " THEN STOP");
    EXPECT_EQ(r.output.substr(0, r.output.find('\n')), too_complex);
    r = compile_text("F[1] = " + nested("(", "1.0", ")", depth));
    EXPECT_EQ(r.output.substr(0, r.output.find('\n')), too_complex);
    r = compile_text("R[1] = " + nested("ABS(", "1", ")", depth));
    EXPECT_EQ(r.output.substr(0, r.output.find('\n')), too_complex);
  }
  // Forty levels of each are far more than any program needs, and compile.
  for (const std::string& text :
       {"R[1] = " + nested("(", "R[1]", ")", 40), "IF " + nested("(", "1 > 0", ")", 40) + " THEN STOP",
        "R[1] = " + nested("R[", "1", "]", 40), "R[1] = " + nested("MAX(", "1", ",2)", 40),
        "F[1] = " + nested("FLOAT(TRUNC(", "1.0", "))", 40)}) {
    EXPECT_EQ(compile_text(text).errors, 0) << text.substr(0, 40);
  }
}

TEST(LogicalExpressions, ComparisonsConstantsAndOperators) {
  const CodeCase cases[] = {
      {"greater", "IF R[1] > 2 THEN STOP", if_stop(words({kR1IntoD0, "7202 B041", result("6E04")}))},
      {"not equal", "IF 1 <> 2 THEN STOP", if_stop(words({"7001 7202 B041", result("6604")}))},
      {"less or equal", "IF 1 <= 2 THEN STOP", if_stop(words({"7001 7202 B041", result("6F04")}))},
      {"greater or equal", "IF 1 >= 2 THEN STOP", if_stop(words({"7001 7202 B041", result("6C04")}))},
      {"less", "IF 1 < 2 THEN STOP", if_stop(words({"7001 7202 B041", result("6D04")}))},
      {"equal", "IF 1 = 2 THEN STOP", if_stop(words({"7001 7202 B041", result("6704")}))},
      {"signed with -U", "IF R[1] > -1 THEN STOP",
       if_stop(words({kR1IntoD0, "7201 4441 B041", result("6E04")})), kUnsigned},
      {"true", "IF TRUE THEN STOP", if_stop("7001")},
      {"no", "IF NO THEN STOP", if_stop("7000")},
      {"not", "IF NOT TRUE THEN STOP", if_stop("7001 0A40 0001")},
      {"not comparison", "IF NOT R[1] > 3 THEN STOP",
       if_stop(words({kR1IntoD0, "7203 B041", result("6E04"), "0A40 0001"}))},
      {"and or xor", "IF TRUE AND FALSE OR TRUE XOR FALSE THEN STOP",
       if_stop("7001 7200 C041 7201 8041 7200 B340")},
      {"cts", "IF CTS THEN STOP", if_stop("558F 4EB8 0314 301F")},
      {"grouping", "IF TRUE AND R[1].2 OR CTS THEN STOP",
       if_stop("7001 7201 3F01 4EB8 0248 321F E249 C041 558F 4EB8 0314 321F 8041")},
      {"nested comparisons", "IF (R[1] > 2) AND (R[2] = 0) THEN STOP",
       if_stop(words({kR1IntoD0, "7202 B041", result("6E04"),
                      "7202 3F01 4EB8 0248 321F 7400 B242 6704 7200 6002 7201 C041"}))},
      {"withdrawn nesting", "IF (R[1]+1) > 2 THEN STOP",
       if_stop(words({kR1IntoD0, "7201 D041 7202 B041", result("6E04")}))},
      {"trunc compared", "IF TRUNC(F[1]) > 3 THEN STOP",
       if_stop(
           words({"4E56 FFE0 7001 3F00 5240 3F00 4EB8 0248 3D5F FFFC 4EB8 0248 3D5F FFFE 4E41 6200 4E5E 7203",
                  "B041", result("6E04")}))},
      {"float comparison", "IF F[10] >= 1.5 THEN STOP",
       if_stop(
           words({"4E56 FFE0 700A 3F00 5240 3F00 4EB8 0248 3D5F FFFC 4EB8 0248 3D5F FFFE 4E41 6701 3FC0 0000",
                  "4E41 0610", "4E5E", result("6C04")}))},
      {"max into d0", "IF MAX(R[1],R[2]) = 0 THEN STOP",
       if_stop(words(
           {kR1IntoD0, "3F00 7202 3F01 4EB8 0248 321F 3F01 4EB8 02F0 3017 588F 7200 B041", result("6704")}))},
  };
  for (const CodeCase& k : cases) expect_code(k);
}

TEST(LogicalExpressions, BitTests) {
  const CodeCase cases[] = {
      {"bit 1", "IF R[5].1 THEN STOP", if_stop("7005 3F00 4EB8 0248 301F")},
      {"bit 2", "IF R[5].2 THEN STOP", if_stop("7005 3F00 4EB8 0248 301F E248")},
      {"bit 9", "IF R[5].9 THEN STOP", if_stop("7005 3F00 4EB8 0248 301F E048")},
      {"bit 10", "IF R[5].10 THEN STOP", if_stop("7005 3F00 4EB8 0248 301F E048 E248")},
      {"bit 16", "IF R[5].16 THEN STOP", if_stop("7005 3F00 4EB8 0248 301F E048 EE48")},
      {"dynamic bit", "IF R[5].(R[6]) THEN STOP",
       if_stop("7005 7206 3F01 4EB8 0248 321F 3F00 4EB8 0248 301F 5341 43BC 000F E268")},
      {"changed", "IF CHANGED(R[100]) THEN STOP", if_stop("7064 3F00 3F3C FFFF 4EB8 030E 3017 588F")},
      {"changed bit", "IF CHANGED(R[100].3) THEN STOP", if_stop("7064 3F00 3F3C 0004 4EB8 030E 3017 588F")},
      {"changed mask", "IF CHANGED(R[100] & X00F0) THEN STOP",
       if_stop("7064 3F00 303C 00F0 3F00 4EB8 030E 3017 588F")},
      {"changed dynamic bit", "IF CHANGED(R[100].(R[5])) THEN STOP",
       if_stop("7064 3F00 7005 3F00 4EB8 0248 301F 5340 41BC 000F 7201 E169 3F01 4EB8 030E 3017 588F")},
      {"expired", "IF EXPIRED(3) THEN STOP", if_stop("7003 3F00 4EB8 031A 301F")},
  };
  for (const CodeCase& k : cases) expect_code(k);
}

TEST(LogicalExpressions, Errors) {
  const ErrorCase cases[] = {
      {"bit 0", "IF R[5].0 THEN STOP", "T.TXL(1) : error 67 Bit number out of range 1..16"},
      {"bit 17", "IF R[5].17 THEN STOP", "T.TXL(1) : error 67 Bit number out of range 1..16"},
      {"bit selector", "IF R[5].X THEN STOP",
       "T.TXL(1) : error 66 Bit selector (.) not followed by constant or left parenthesis"},
      {"register 0", "IF R[0].1 THEN STOP", "T.TXL(1) : error 6 Register number not in 1..2048"},
      {"not not", "IF NOT NOT TRUE THEN STOP", "T.TXL(1) : error 52 Logical expression required"},
      {"bare value", "IF R[1] THEN STOP", "T.TXL(1) : error 52 Logical expression required"},
      {"integer against float", "IF R[1] < 2.5 THEN STOP", "T.TXL(1) : error 52 Logical expression required"},
      {"float operator missing", "IF F[10] 1.5 THEN STOP",
       "T.TXL(1) : error 93 Missing comparison operator in logical expression"},
      {"float right side", "IF F[10] > R[1] THEN STOP",
       "T.TXL(1) : error 94 Floating point expression expected"},
      {"float left side", "IF SIN > 1.0 THEN STOP",
       "T.TXL(1) : error 92 Syntax error in floating point comparison"},
      {"too deep",
       "IF TRUE AND (TRUE AND (TRUE AND (TRUE AND (TRUE AND (TRUE AND (TRUE AND (TRUE AND TRUE))))))) THEN "
       "STOP",
       "T.TXL(1) : error 27 Expression too complex. Use register for intermediate variable"},
      {"changed constant", "IF CHANGED(5) THEN STOP",
       "T.TXL(1) : error 4 Parameter must be a register reference"},
      {"changed bit 0", "IF CHANGED(R[100].0) THEN STOP",
       "T.TXL(1) : error 67 Bit number out of range 1..16"},
      {"changed selector", "IF CHANGED(R[100].X) THEN STOP",
       "T.TXL(1) : error 66 Bit selector (.) not followed by constant or left parenthesis"},
      {"changed mask", "IF CHANGED(R[100] & ) THEN STOP",
       "T.TXL(1) : error 5 Register number integer expression expected"},
      {"changed bit expression", "IF CHANGED(R[100].()) THEN STOP",
       "T.TXL(1) : error 43 Integer expression expected for bit number"},
      {"changed bit parenthesis", "IF CHANGED(R[100].(1 THEN STOP",
       "T.TXL(1) : error 75 Right parenthesis missing after dynamic bit number"},
      {"changed close", "IF CHANGED(R[100] THEN STOP",
       "T.TXL(1) : error 3 Right parenthesis expected after last function parameter"},
      {"changed incomplete", "IF CHANGED(R[100 THEN STOP", "T.TXL(1) : error 52 Logical expression required"},
  };
  for (const ErrorCase& k : cases) expect_error(k);
}

TEST(BuiltinFunctions, CallsAndResults) {
  const CodeCase cases[] = {
      {"max", "R[3] = MAX(R[1],R[2])",
       words({set_r3("7201 3F01 4EB8 0248 321F 3F01 7402 3F02 4EB8 0248 341F 3F02 4EB8 02F0 3217 588F"),
              kHalt})},
      {"swap pops", "R[3] = SWAP(R[1])",
       words({set_r3("7201 3F01 4EB8 0248 321F 3F01 4EB8 0308 321F"), kHalt})},
      {"three parameters", "R[3] = CRC(1,2,3)",
       words({set_r3("7201 3F01 7402 3F02 7603 3F03 4EB8 02D8 3217 5C8F"), kHalt})},
      {"crcab", "R[3] = CRCAB(1,2,3)",
       words({set_r3("7201 3F01 7402 3F02 7603 3F03 4EB8 0320 3217 5C8F"), kHalt})},
      {"abs", "R[3] = ABS(R[1])", words({set_r3("7201 3F01 4EB8 0248 321F 4A41 6A02 4441"), kHalt})},
      {"function result is no register constant", "R[SUM(1,2,3)] = 1",
       words({"7001 3F00 7202 3F01 7403 3F02 4EB8 02DE 3017 5C8F 5340 7201 C141 4EB8 024E", kHalt})},
  };
  for (const CodeCase& k : cases) expect_code(k);
}

TEST(BuiltinFunctions, Errors) {
  const ErrorCase cases[] = {
      {"comma where parenthesis", "R[3] = CRC16(1,2)", "T.TXL(1) : error 2 Comma expected"},
      {"comma missing", "R[3] = CRC16(1 2,3)", "T.TXL(1) : error 2 Comma expected"},
      {"closing parenthesis", "R[3] = SWAP(1,2)",
       "T.TXL(1) : error 3 Right parenthesis expected after last function parameter"},
      {"parameter", "R[3] = SWAP()", "T.TXL(1) : error 1 Integer expression expected for function parameter"},
      {"opening parenthesis", "R[3] = SWAP 1",
       "T.TXL(1) : error 50 Function name should be followed by left parenthesis"},
      {"abs parenthesis", "R[3] = ABS 1",
       "T.TXL(1) : error 50 Function name should be followed by left parenthesis"},
      {"third parameter in d8", "R[3] = 1+(1+(1+(1+(1+CRC(1,2,3)))))",
       "T.TXL(1) : error 27 Expression too complex. Use register for intermediate variable"},
  };
  for (const ErrorCase& k : cases) expect_error(k);
}

TEST(FloatExpressions, OperandsAndOperators) {
  const CodeCase cases[] = {
      {"constant", "F[10] = 1.5",
       words({"700A 5340", kFrame, "4E41 6700 3FC0 0000", kFrameToD1, kStoreFloat, kHalt})},
      {"register times constant plus constant", "F[10] = F[20] * 2.0 + 1.0",
       words({"700A 5340", kFrame, f_read("7214"),
              "4E41 6701 4000 0000 4E41 3610 4E41 6701 3F80 0000 4E41 1610", kFrameToD1, kStoreFloat,
              kHalt})},
      {"subtract and divide", "F[1] = 1.0 - 2.0 / 4.0",
       words({"7001 5340", kFrame,
              "4E41 6700 3F80 0000 4E41 6701 4000 0000 4E41 6702 4080 0000 4E41 2621 4E41 4610", kFrameToD1,
              kStoreFloat, kHalt})},
      {"negation", "F[1] = -F[2]",
       words({"7001 5340", kFrame, f_read("7202"), "4E41 7600", kFrameToD1, kStoreFloat, kHalt})},
      {"divide by parenthesis", "F[1] = F[2] / (0.5)",
       words({"7001 5340", kFrame, f_read("7202"), "4E41 6701 3F00 0000 4E41 2610", kFrameToD1, kStoreFloat,
              kHalt})},
      {"float of integer", "F[1] = FLOAT(2)",
       words({"7001 5340", kFrame, "7202 4E41 6290", kFrameToD1, kStoreFloat, kHalt})},
      {"intrinsic", "F[1] = TICK",
       words({"7001 5340", kFrame, "222D 00AE 4E41 6290", kFrameToD1, kStoreFloat, kHalt})},
      {"trunc in integer expression", "R[1] = TRUNC(F[5] * 10.0)",
       words({"7001 5340", kFrame, f_read("7205"),
              "4E41 6701 4120 0000 4E41 3610 4E41 6201 4E5E C141 4EB8 024E", kHalt})},
  };
  for (const CodeCase& k : cases) expect_code(k);
}

TEST(FloatExpressions, Errors) {
  const ErrorCase cases[] = {
      {"divide by zero", "F[1] = 1.0 / 0.0", "T.TXL(1) : error 72 Division by 0"},
      {"integer constant", "F[1] = 2", "T.TXL(1) : error 96 Integer constant in floating point expression"},
      {"modulo", "F[1] = F[2] % 2.0", "T.TXL(1) : error 91 Illegal operator in floating point expression"},
      {"and", "F[1] = F[2] & 1.0", "T.TXL(1) : error 91 Illegal operator in floating point expression"},
      {"shift", "F[1] = F[2] << 1.0", "T.TXL(1) : error 91 Illegal operator in floating point expression"},
      {"register", "F[1] = F[0]", "T.TXL(1) : error 6 Register number not in 1..2048"},
      {"integer register", "F[1] = R[1]",
       "T.TXL(1) : error 95 Floating point expression expected in assignment"},
      {"float function", "F[1] = SIN(1.0)",
       "T.TXL(1) : error 95 Floating point expression expected in assignment"},
      {"float parenthesis", "F[1] = FLOAT 1",
       "T.TXL(1) : error 50 Function name should be followed by left parenthesis"},
      {"float parameter", "F[1] = FLOAT()",
       "T.TXL(1) : error 1 Integer expression expected for function parameter"},
      {"float close", "F[1] = FLOAT(1",
       "T.TXL(1) : error 3 Right parenthesis expected after last function parameter"},
      {"trunc parenthesis", "R[1] = TRUNC 1.0",
       "T.TXL(1) : error 50 Function name should be followed by left parenthesis"},
      {"trunc operand", "R[1] = TRUNC(R[1])", "T.TXL(1) : error 94 Floating point expression expected"},
      {"trunc close", "R[1] = TRUNC(1.0",
       "T.TXL(1) : error 3 Right parenthesis expected after last function parameter"},
      {"fp8", "F[1] = 1.0+(1.0+(1.0+(1.0+(1.0+(1.0+(1.0+(1.0+1.0)))))))",
       "T.TXL(1) : error 27 Expression too complex. Use register for intermediate variable"},
  };
  for (const ErrorCase& k : cases) expect_error(k);
}

TEST(ControlFlow, Statements) {
  const CodeCase cases[] = {
      {"stop alone", "STOP", "3B7C 0001 008E 4EB8 0230", kLines},
      {"one line store per line", "R[1] = 1 R[2] = 2\nSTOP",
       words({"3B7C 0001 008E", r1_is("7201"), "7002 5340 7202 C141 4EB8 024E 3B7C 0002 008E 4EB8 0230"}),
       kLines},
      {"goto back", "L1: GOTO L1", "4EB8 0254 6000 FFFA"},
      {"goto forward", "GOTO L1\nL1: STOP", "4EB8 0254 6000 0002 4EB8 0230"},
      {"gosub and return", "GOSUB S\nSTOP\nS: RETURN", "4EB8 0254 6100 0006 4EB8 0230 4E75"},
      {"statement after gosub", "GOSUB S\nR[1] = 1\nS: RETURN",
       words({"4EB8 0254 6100 000E", r1_is("7201"), "4E75"})},
      {"if goto", "L: IF TRUE GOTO L", words({"7001 0800 0000 6700 000A 4EB8 0254 6000 FFF0", kHalt})},
      {"if gosub", "IF TRUE GOSUB S\nSTOP\nS: RETURN",
       "7001 0800 0000 6700 000A 4EB8 0254 6100 0006 4EB8 0230 4E75"},
      {"if then else on one line", "IF TRUE THEN R[1] = 1 ELSE R[1] = 2",
       words({"7001 0800 0000 6700 0012", r1_is("7201"), "6000 000E", r1_is("7202"), kHalt})},
      {"if then else as a block", "IF TRUE THEN\nR[1] = 1\nELSE\nR[1] = 2\nENDIF\n",
       words({"7001 0800 0000 6700 0012", r1_is("7201"), "6000 000E", r1_is("7202"), kHalt})},
      {"block without else", "IF TRUE THEN\nR[1] = 1\nENDIF",
       words({"7001 0800 0000 6700 000E", r1_is("7201"), kHalt})},
      {"two statements after then", "IF TRUE THEN R[1] = 1 R[1] = 2\nR[1] = 3",
       words({"7001 0800 0000 6700 001A", r1_is("7201"), r1_is("7202"), r1_is("7203"), kHalt})},
      {"stop inside if", "IF TRUE THEN STOP\nR[1] = 1", words({kTrueThenStop, r1_is("7201"), kHalt})},
      {"while", "WHILE TRUE\nR[1] = 1\nWEND",
       words({"7001 0800 0000 6700 0014", r1_is("7201"), "4EB8 0254 60E4", kHalt})},
      {"repeat", "REPEAT\nR[1] = 1\nUNTIL TRUE",
       words({r1_is("7201"), "4EB8 0254 7001 0800 0000 67E8", kHalt})},
      {"for to", "FOR R[1] = 1 TO 10\nR[2] = 1\nNEXT",
       words({"7001 323C 0000 4EB8 024E 6000 002C D041 3400 323C 0000 4EB8 024E 3002 720A B041 6E00 0028 "
              "6000 0012",
              "3F3C 0001", "4EB8 0248 303C 0001 321F 60D6 7002 5340 7201 C141 4EB8 024E 4EB8 0254 60DE",
              kHalt})},
      {"for downto step", "FOR R[1] = 10 DOWNTO 1 STEP 2\nNEXT",
       words({"700A 323C 0000 4EB8 024E 6000 002A D041 3400 323C 0000 4EB8 024E 3002 7201 B041 6D00 001A "
              "6000 0010",
              "3F3C 0001", "4EB8 0248 7002 321F 60D8 4EB8 0254 60EC", kHalt})},
      {"for downto default step", "FOR R[2048] = 10 DOWNTO 1\nNEXT",
       words({"700A 323C 07FF 4EB8 024E 6000 002C D041 3400 323C 07FF 4EB8 024E 3002 7201 B041 6D00 001C "
              "6000 0012",
              "3F3C 0800", "4EB8 0248 303C FFFF 321F 60D6 4EB8 0254 60EA", kHalt})},
  };
  for (const CodeCase& k : cases) expect_code(k);
}

// A REPEAT whose branch back lies `distance` bytes after its target: a body
// of nine 12-byte assignments and one 8-byte GOSUB, RELINQ, then the test.
std::string repeat_loop(const char* condition) {
  std::string text = "REPEAT\n";
  for (int i = 0; i < 9; ++i) text += "R[1] = 1\n";
  text += "GOSUB S\nUNTIL ";
  text += condition;
  text += "\nSTOP\nS: RETURN\n";
  return text;
}

TEST(ControlFlow, ShortAndLongBranchesBack) {
  // 116 bytes of body, 4 of RELINQ and 6 of test: 126 bytes back.
  Result r = compile_text(repeat_loop("TRUE"));
  ASSERT_EQ(r.errors, 0) << r.output;
  EXPECT_NE(r.listing.find("\tbeq.b\tL00001\t;expr is false\n"), std::string::npos);
  EXPECT_EQ(r.words().substr(5 * 126 / 2, 4), "6780");  // beq.b, displacement -128
  EXPECT_EQ(disasm::check_listing("short", r.listing, r.code), "");
  // Four more bytes of test: 130 bytes back, the word form.
  r = compile_text(repeat_loop("TRUE AND TRUE"));
  ASSERT_EQ(r.errors, 0) << r.output;
  EXPECT_NE(r.listing.find("\tbeq.w\tL00001\t;expr is false\n"), std::string::npos);
  EXPECT_EQ(r.words().substr(5 * 130 / 2, 9), "6700 FF7C");  // back to 0 from the word at 132
  EXPECT_EQ(disasm::check_listing("long", r.listing, r.code), "");
  // A WHILE with a 120-byte body: 10 bytes of test and 4 of RELINQ make it 134.
  std::string text = "WHILE TRUE\n";
  for (int i = 0; i < 10; ++i) text += "R[1] = 1\n";
  text += "WEND\n";
  r = compile_text(text);
  ASSERT_EQ(r.errors, 0) << r.output;
  EXPECT_NE(r.listing.find("\tbra.w\tL00001\t;to top of while\n"), std::string::npos);
  EXPECT_EQ(disasm::check_listing("while", r.listing, r.code), "");
}

// Straight-line code of exactly `bytes` (even, at least 60) bytes, one
// statement a line: R[1] = 2 is 12 bytes, R[1] = -1 is 14.
std::string body_of(int bytes) {
  const int longer = bytes / 2 % 6;
  std::string text;
  for (int i = 0; i < longer; ++i) text += "R[1]=-1\n";
  for (int i = 0; i < (bytes - 14 * longer) / 12; ++i) text += "R[1]=2\n";
  return text;
}

int line_count(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(ControlFlow, DisplacementsBeyondASignedWordAreErrors) {
  // Each form around a body of B bytes, its displacement as a function of
  // B, and the line the error names (0: the last line).  The largest body
  // that fits gives -32768 back or 32766 forward; 2 bytes more do not fit.
  struct {
    const char* name;
    std::string head, tail;
    int overhead;  // |displacement| - B
    bool backward;
    int error_line;
  } forms[] = {
      // The beq.w of UNTIL: 4 bytes of RELINQ, 26 of test, the opcode.
      {"repeat", "REPEAT\n", "UNTIL R[1]=0\n", 32, true, 0},
      // The beq.w of IF, patched at ENDIF.
      {"if", "IF R[1]=0 THEN\n", "ENDIF\n", 2, false, 1},
      // A label fixup forward (bsr.w) past the STOP's call.
      {"gosub", "GOSUB L\n", "STOP\nL: RETURN\n", 6, false, 1},
      // A label fixup back (bra.w) past the RELINQ.
      {"goto", "L:\n", "GOTO L\n", 6, true, 0},
      // The pc-relative lea of ON TIMEOUT to its label, past the move.l.
      {"on timeout", "ON TIMEOUT 5 GOTO M\n", "M: STOP\n", 6, false, 1},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.name);
    const int largest = (f.backward ? 32768 : 32766) - f.overhead;
    const std::string fits = f.head + body_of(largest) + f.tail;
    Result r = compile_text(fits);
    ASSERT_EQ(r.errors, 0) << r.output;
    EXPECT_NE(r.words().find(f.backward ? " 8000" : " 7FFE"), std::string::npos);
    EXPECT_EQ(disasm::check_listing(f.name, r.listing, r.code), "");

    const std::string over = f.head + body_of(largest + 2) + f.tail;
    r = compile_text(over);
    EXPECT_EQ(r.errors, 1);
    const int line = f.error_line != 0 ? f.error_line : line_count(over);
    EXPECT_EQ(r.output,
              "T.TXL(" + std::to_string(line) + ") : error 101 Branch distance out of range -32768..32767\n");
  }
}

TEST(ControlFlow, Errors) {
  const ErrorCase cases[] = {
      {"goto no label", "GOTO 5", "T.TXL(1) : error 14 Label expected after GOTO"},
      {"goto undefined", "GOTO NOWHERE", "T.TXL(1) : error 15 GOTO undefined label"},
      {"gosub undefined", "GOSUB NOWHERE", "T.TXL(1) : error 15 GOTO undefined label"},
      {"label with blank", "GOTO L\nL : STOP", "T.TXL(1) : error 15 GOTO undefined label"},
      {"after stop", "STOP\nR[1] = 1", "T.TXL(2) : error 54 Statement is unreachable"},
      {"after return", "RETURN\nR[1] = 1", "T.TXL(2) : error 54 Statement is unreachable"},
      {"after goto", "L: GOTO L\nSTOP", "T.TXL(2) : error 54 Statement is unreachable"},
      {"if without then", "IF TRUE STOP", "T.TXL(1) : error 55 IF not followed by GOTO, GOSUB, or THEN"},
      {"if condition", "IF 5 THEN STOP", "T.TXL(1) : error 52 Logical expression required"},
      {"empty else", "IF TRUE THEN R[1] = 1 ELSE\nR[1] = 2",
       "T.TXL(2) : error 64 No statement in ELSE clause"},
      {"missing endif", "IF TRUE THEN\nR[1] = 1\n", "T.TXL(3) : error 61 Missing ENDIF"},
      {"missing endif after else", "IF TRUE THEN\nR[1] = 1\nELSE\nR[1] = 2\n",
       "T.TXL(5) : error 61 Missing ENDIF"},
      {"for register 0", "FOR R[0] = 1 TO 2\nNEXT", "T.TXL(1) : error 6 Register number not in 1..2048"},
      {"for computed register", "FOR R[R[1]] = 1 TO 2\nNEXT",
       "T.TXL(1) : error 42 Constant register number required"},
      {"for without register", "FOR 1 = 1 TO 2\nNEXT",
       "T.TXL(1) : error 59 Register reference expected in FOR"},
      {"for bracket", "FOR R[1 = 1 TO 2\nNEXT",
       "T.TXL(1) : error 7 Right bracket missing from register reference"},
      {"for equal", "FOR R[1] 1 TO 2\nNEXT", "T.TXL(1) : error 56 Equal expected in FOR"},
      {"for start", "FOR R[1] = TO 2\nNEXT", "T.TXL(1) : error 57 Expression expected in FOR"},
      {"for to", "FOR R[1] = 1 2\nNEXT", "T.TXL(1) : error 58 TO expected"},
      {"for end", "FOR R[1] = 1 TO\nNEXT", "T.TXL(2) : error 57 Expression expected in FOR"},
      {"for step", "FOR R[1] = 1 TO 2 STEP\nNEXT", "T.TXL(2) : error 57 Expression expected in FOR"},
      {"missing next", "FOR R[1] = 1 TO 2\nR[2] = 1\n", "T.TXL(3) : error 62 Missing NEXT"},
      {"missing wend", "WHILE TRUE\nR[2] = 1\n", "T.TXL(3) : error 60 Missing WEND"},
      {"while condition", "WHILE 1\nWEND", "T.TXL(1) : error 52 Logical expression required"},
      {"missing until", "REPEAT\nR[2] = 1\n", "T.TXL(3) : error 63 Missing UNTIL"},
      {"until condition", "REPEAT\nUNTIL 1", "T.TXL(2) : error 52 Logical expression required"},
  };
  for (const ErrorCase& k : cases) expect_error(k);
}

TEST(Assignments, Forms) {
  const CodeCase cases[] = {
      {"word with line store", "R[3] = 5", words({"3B7C 0001 008E 7003 5340 7205 C141 4EB8 024E", kHalt}),
       kLines},
      {"computed register", "R[R[1]] = 1", words({kR1IntoD0, "5340 7201 C141 4EB8 024E", kHalt})},
      {"static bit 16", "R[1].16 = TRUE",
       words({"7001 3F00 4EB8 0248 321F 7401 0802 0000 6706 827C 8000 6004 C27C 7FFF 5340 C141 4EB8 024E",
              kHalt})},
      {"static bit 1", "R[1].1 = R[2] > 0",
       words({"7001 3F00 4EB8 0248 321F 7402 3F02 4EB8 0248 341F 7600 B443 6E04 7400 6002 7401 0802 0000 "
              "6706 827C",
              "0001 6004", "C27C FFFE 5340 C141 4EB8 024E", kHalt})},
      {"dynamic bit", "R[1].(R[2]) = FALSE",
       words({"7001 7402 3F02 4EB8 0248 341F 5342 45BC 000F 3F00 4EB8 0248 321F 7600 0803 0000 6704 05C1 "
              "6002 0581",
              "5340 C141", "4EB8 024E", kHalt})},
      {"float", "F[5] = 1.5",
       words({"7005 5340", kFrame, "4E41 6700 3FC0 0000", kFrameToD1, kStoreFloat, kHalt})},
  };
  for (const CodeCase& k : cases) expect_code(k);
  // The clear mask is listed as the 32-bit complement, the word is its low half.
  const Result r = compile_text("R[1].16 = TRUE");
  EXPECT_NE(r.listing.find("\tand.w\t#4294934527,d1\t;clear bit 16\n"), std::string::npos) << r.listing;
}

TEST(Assignments, Errors) {
  const ErrorCase cases[] = {
      {"register 2049", "R[2049] = 1", "T.TXL(1) : error 6 Register number not in 1..2048"},
      {"no register number", "R[] = 1", "T.TXL(1) : error 5 Register number integer expression expected"},
      {"bracket", "R[1 = 1", "T.TXL(1) : error 7 Right bracket missing from register reference"},
      {"equal", "R[1] 1", "T.TXL(1) : error 19 Equal expected in assignment"},
      {"value", "R[1] = ", "T.TXL(1) : error 18 Integer expression expected in assignment"},
      {"bit 0", "R[1].0 = TRUE", "T.TXL(1) : error 67 Bit number out of range 1..16"},
      {"bit 17", "R[1].17 = TRUE", "T.TXL(1) : error 67 Bit number out of range 1..16"},
      {"bit selector", "R[1].X = TRUE",
       "T.TXL(1) : error 66 Bit selector (.) not followed by constant or left parenthesis"},
      {"bit equal", "R[1].1 TRUE", "T.TXL(1) : error 19 Equal expected in assignment"},
      {"bit value", "R[1].1 = 5", "T.TXL(1) : error 52 Logical expression required"},
      {"dynamic bit number", "R[1].() = TRUE",
       "T.TXL(1) : error 5 Register number integer expression expected"},
      {"dynamic bit parenthesis", "R[1].(1 = TRUE",
       "T.TXL(1) : error 75 Right parenthesis missing after dynamic bit number"},
      {"float register", "F[2049] = 1.0", "T.TXL(1) : error 6 Register number not in 1..2048"},
      {"float equal", "F[1] 1.0", "T.TXL(1) : error 19 Equal expected in assignment"},
  };
  for (const ErrorCase& k : cases) expect_error(k);
}

// The frame of TRANSMIT around its description, and its end.
constexpr std::string_view kOutputStart = "206D 000C 2448";
constexpr std::string_view kTransmitEnd = "2008 908A 4EB8 0200";
// A literal item: lea, the branch around `data_bytes` bytes of data, the copy loop of `count`.
std::string literal_item(std::string_view data, int data_bytes, int count) {
  char head[32], tail[48];
  std::snprintf(head, sizeof head, "43FA 0006 6000 %04X", data_bytes + 2);
  std::snprintf(tail, sizeof tail, "303C %04X 6002 10D9 51C8 FFFC", count);
  return data.empty() ? words({head, tail}) : words({head, data, tail});
}
std::string transmit(std::string_view body) { return words({kOutputStart, body, kTransmitEnd, kHalt}); }

TEST(OutputMessages, Items) {
  const CodeCase cases[] = {
      {"literals joined across a colon", "TRANSMIT \"AB\":\"CD\"", transmit(literal_item("4142 4344", 4, 4))},
      {"odd literal padded", "TRANSMIT \"ABC\"", transmit(literal_item("4142 4300", 4, 3))},
      {"empty literal", "TRANSMIT \"\"", transmit(literal_item("", 0, 0))},
      {"quote", "TRANSMIT \"\"\"\"", transmit(literal_item("2200", 2, 1))},
      {"escapes", "TRANSMIT \"\\41\\n\\\\\\a1\\q\"", transmit(literal_item("410A 5CA1 7100", 6, 5))},
      {"hex fixed width", "TRANSMIT HEX(R[1],4)", transmit(words({kR1IntoD0, "7204 343C 0010 4EB8 0206"}))},
      {"signed decimal, width written back", "TRANSMIT DEC(-5,VARIABLE R[10])",
       transmit("7005 4440 72FF 760A 343C 800A 4EB8 0206 3203 5341 4EB8 024E")},
      {"lower-case hex", "TRANSMIT HEXLC(1,2)", transmit("7001 7202 343C 4010 4EB8 0206")},
      {"raw fixed", "TRANSMIT RAW(R[100],3)",
       transmit("7064 7203 0882 0010 601A 0842 0010 6612 3F00 4EB8 0248 341F E05A 10C2 E05A 5240 6002 10C2 "
                "51C9 FFE4")},
      {"raw variable, count written back", "TRANSMIT RAW(R[100],VARIABLE R[9])",
       transmit("7064 7809 323C 0100 7600 0882 0010 6026 0842 0010 661E 3F00 4EB8 0248 341F E05A 4A02 6716 "
                "5243 10C2 E05A 5240 4A02 670A 5243 6002 10C2 51C9 FFD8 3204 3003 5341 4EB8 024E")},
      {"byte word rword", "TRANSMIT BYTE(1):WORD(2):RWORD(3)",
       transmit("7001 10C0 7002 1140 0001 E048 1080 5488 7003 10C0 E048 10C0")},
      {"translation marks", "TRANSMIT TON(1):TOFF(R[1])",
       words({kOutputStart, "7001 2F08 5340 8117 0057 8000", kR1IntoD0, "2F08 5340 41BC 0007 8117",
              "2008 908A 323C 0002 4EB8 0380 4EB8 0200", kHalt})},
      {"string assignment", "R[10] = \"ABC\"",
       words({"700A 5340 3F00", kOutputStart, literal_item("4142 4300", 4, 3),
              "2408 948A 321F 206D 000C 3018 0C42 0001 6602 4200 4EB8 024E 5241 5542 62EC", kHalt})},
      {"print with an empty route", "PRINT 1 () \"A\"",
       words({"7001 3F00 41ED 009C 43E8 0002 30BC 0000", kOutputStart, literal_item("4100", 2, 1),
              "2208 928A 301F 4EB8 0272", kHalt})},
      {"print drops its translation marks", "PRINT 1 () TON(2):TOFF(2)",
       words({"7001 3F00 41ED 009C 43E8 0002 30BC 0000", kOutputStart,
              "7002 2F08 5340 8117 0057 8000 7002 2F08 5340 8117 2208 928A DFFC 0000 0008 301F 4EB8 0272",
              kHalt})},
  };
  for (const CodeCase& k : cases) expect_code(k);
}

// What each item adds to the known length: a literal of 255 - added
// characters before it compiles, one more character raises error 39.
TEST(OutputMessages, KnownLength) {
  struct Item {
    const char* text;
    int added;
  };
  const Item items[] = {{"HEX(R[1],4)", 4},
                        {"HEX(R[1],R[2])", 0},
                        {"HEX(R[1],VARIABLE)", 1},
                        {"RAW(R[1],3)", 3},
                        {"RAW(R[1],VARIABLE)", 0},
                        {"BYTE(1)", 0},
                        {"WORD(1)", 0},
                        {"TON(1)", 0},
                        {"\"AB\"", 2}};
  for (const Item& item : items) {
    for (int extra = 0; extra < 2; ++extra) {
      const std::string text = "TRANSMIT \"" +
                               std::string(static_cast<std::size_t>(255 - item.added + extra), 'x') +
                               "\":" + item.text;
      SCOPED_TRACE(item.text);
      const Result r = compile_text(text);
      if (extra == 0) {
        EXPECT_EQ(r.errors, 0) << r.output;
      } else {
        EXPECT_EQ(r.output.substr(0, r.output.find('\n')),
                  "T.TXL(1) : error 39 Output message will be too long");
      }
    }
  }
  std::string many_words = "TRANSMIT WORD(1)";
  for (int i = 1; i < 200; ++i) many_words += ":WORD(1)";
  EXPECT_EQ(compile_text(many_words).errors, 0);
}

// The minimum length ON RECEIVE hands to ONRECV: what the pattern is known
// to consume, less the largest growth of a translation.
TEST(InputPatterns, MinimumLength) {
  struct Pattern {
    const char* text;
    int minimum;
  };
  const Pattern patterns[] = {
      {"HEX(R[10],4)", 4},
      {"HEX(R[10],R[2])", 0},
      {"HEX((R[10]),4)", 4},
      {"DEC(R[3],VARIABLE R[4]):\",\"", 1},
      {"RAW(R[20],5)", 5},
      {"BYTE(R[1]):WORD(R[2]):RWORD((1))", 5},
      {"TON(1):\"AB\":TOFF(1)", 2},
      {"\"0123456789\":HEX(R[1],4)", 14},
      {"TRANSLATE 1: \"A\" = \"ABCD\"\nON RECEIVE \"0123456789\":HEX(R[1],4)", 11},
      {"TRANSLATE 1: \"A\" = \"ABCDEFGHIJK\"\nTRANSLATE 2: \"A\" = \"AB\"\nON RECEIVE \"AB\"", 0},
  };
  for (const Pattern& p : patterns) {
    SCOPED_TRACE(p.text);
    std::string text = p.text;
    if (!text.starts_with("TRANSLATE")) text = "ON RECEIVE " + text;
    const Result r = compile_text(text + " RETURN");
    ASSERT_EQ(r.errors, 0) << r.output;
    char call[32];
    std::snprintf(call, sizeof call, "303C %04X 4EB8 021E", p.minimum);
    EXPECT_NE(r.words().find(call), std::string::npos) << r.words();
    EXPECT_EQ(disasm::check_listing(p.text, r.listing, r.code), "") << r.listing;
  }
}

TEST(InputPatterns, Items) {
  // ON RECEIVE <pattern> RETURN around the pattern's words: the branch
  // skips the pattern and its rts, and a1 points back at the rts.
  const auto on_receive = [](std::string_view pattern, int minimum) {
    const auto pattern_bytes = 2 * static_cast<int>((pattern.size() + 1) / 5);
    char head[16], tail[48];
    std::snprintf(head, sizeof head, "6000 %04X", pattern_bytes + 4);
    std::snprintf(tail, sizeof tail, "4E75 43FA FFFC 303C %04X 4EB8 021E", minimum);
    return words({"41FA 0006", head, pattern, tail, kHalt});
  };
  const CodeCase cases[] = {
      {"literal", "ON RECEIVE \"AB\" RETURN",
       on_receive("43FA 0006 6000 0004 4142 323C 0002 6006 1019 4EB8 0218 51C9 FFF8", 2)},
      {"parse mode", "ON RECEIVE HEX(R[10],4) RETURN", on_receive("700A 5340 7204 343C 0010 4EB8 020C", 4)},
      {"match mode", "ON RECEIVE HEX((R[10]),4) RETURN",
       on_receive("4E51 FFC0 700A 3F00 4EB8 0248 301F 7204 343C 0010 2F09 2F08 3F01 92FC 0040 2049 4EB8 0206 "
                  "321F 205F 5341 1019 4EB8 0218 51C9 FFF8 225F 4E59",
                  4)},
      {"match word", "ON RECEIVE WORD((X1234)) RETURN",
       on_receive("303C 1234 E158 4EB8 0218 E158 4EB8 0218", 2)},
      {"match rword", "ON RECEIVE RWORD((X1234)) RETURN",
       on_receive("303C 1234 4EB8 0218 E158 4EB8 0218", 2)},
      {"parse rword", "ON RECEIVE RWORD(R[2]) RETURN",
       on_receive("7002 5340 3400 4EB8 0212 1600 E14B 4EB8 0212 1600 E15B 3003 3202 4EB8 024E", 2)},
      {"raw", "ON RECEIVE RAW(R[20],5) RETURN",
       on_receive("7014 5340 7205 3401 3200 6018 4EB8 0212 3600 E14B 5342 6512 4EB8 0212 8043 4EB8 024E 5241 "
                  "51CA FFE6 6006 3003 4EB8 024E",
                  5)},
      {"variable width with terminator", "ON RECEIVE DEC(R[3],VARIABLE R[4]):\",\" RETURN",
       on_receive("7003 5340 3400 7604 3F03 163C 002C 4EB8 01FA 321F 5341 4EB8 024E 3200 3002 343C 800A 4EB8 "
                  "020C 43FA 0006 6000 0004 2C00 323C 0001 6006 1019 4EB8 0218 51C9 FFF8",
                  1)},
      {"translation switch", "ON RECEIVE TON(R[1]) RETURN",
       on_receive(words({kR1IntoD0, "5340 41BC 0007 01ED 007C"}), 0)},
  };
  for (const CodeCase& k : cases) expect_code(k);
}

TEST(EventStatements, Forms) {
  const CodeCase cases[] = {
      {"timeout return", "ON TIMEOUT 100 RETURN",
       words({"7064 3B40 0016 41FA 0004 6002 4E75 2B48 0018", kHalt})},
      {"change whole register", "ON CHANGE R[1] RETURN",
       words({"41FA 0006 6000 0008 7001 72FF 4E75 43FA FFFC 4EB8 0224", kHalt})},
      {"change bit", "ON CHANGE R[1].16 RETURN",
       words({"41FA 0006 6000 000A 7001 323C 8000 4E75 43FA FFFC 4EB8 0224", kHalt})},
      {"wait", "WAIT", "4EB8 022A"},
      {"delay", "DELAY 10", words({"700A 4EB8 025A", kHalt})},
      {"rts", "RTS = TRUE", words({"7001 4EB8 0260", kHalt})},
      {"translate to empty", "TRANSLATE 3: \"AB\" = \"\"",
       words({"6000 0004 4142 3B7C 0002 0034 43FA FFF6 2B49 0036 3B7C 0000 003A 08ED 0002 007D", kHalt})},
      {"set line", "SET BAUD 9600 DATA 8 PARITY EVEN STOP 1",
       words({"303C 2580 4EB8 0278 303C 0008 4EB8 027E 303C 0002 4EB8 0284 303C 0001 4EB8 0290", kHalt})},
      {"set light on", "SET LIGHT ON", words({"303C 0001 4EB8 02AE", kHalt})},
      {"set light true", "SET LIGHT TRUE", words({"303C 0001 4EB8 02AE", kHalt})},
      {"set baud limit", "SET BAUD 28800", words({"303C 7080 4EB8 0278", kHalt})},
      {"set bit", "SET R[3].4", words({"7203 3F01 4EB8 0248 301F 08C0 0003 5341 4EB8 024E", kHalt})},
      {"toggle light", "TOGGLE LIGHT", words({"70FF 4EB8 02AE", kHalt})},
      {"set timer", "SET TIMER R[5] 100", words({"7005 7264 D26D 00B0 C141 5341 4EB8 024E", kHalt})},
      {"read with eight drops", "READ 2 (1,2,3,4,5,6,7,8) 1, 1, 1",
       words(
           {"7002 41ED 009C 43E8 0002 7201 32C1 7202 32C1 7203 32C1 7204 32C1 7205 32C1 7206 32C1 7207 32C1 "
            "7208 32C1 30BC 0008 7201 7401 7601 4EB8 0266",
            kHalt})},
      {"read dynamic route", "READ 1 R[20] 1, 1, 128",
       words({"7001 7214 3F01 4EB8 0248 341F 45BC 0008 41ED 009C 30C2 600C 5241 3F01 4EB8 0248 361F 30C3 "
              "51CA FFF2 7201 7401 363C 0080 4EB8 0266",
              kHalt})},
      {"write program", "WRITE PROGRAM 4 1, 1, 1", words({"7004 7201 7401 7601 4EB8 038C", kHalt})},
  };
  for (const CodeCase& k : cases) expect_code(k);
}

TEST(EventStatements, Errors) {
  const ErrorCase cases[] = {
      {"baud above", "SET BAUD 38400", "T.TXL(1) : error 36 SET value is out of range"},
      {"stop bits 0", "SET STOP 0", "T.TXL(1) : error 36 SET value is out of range"},
      {"data even", "SET DATA EVEN", "T.TXL(1) : error 36 SET value is out of range"},
      {"baud from register", "SET BAUD R[1]",
       "T.TXL(1) : error 34 SET statement must be followed by constant"},
      {"growth 11", "TRANSLATE 1: \"A\" = \"ABCDEFGHIJKL\"", "T.TXL(1) : error 25 Translation too long"},
      {"after wait", "WAIT\nDELAY 1", "T.TXL(2) : error 54 Statement is unreachable"},
      {"ninth drop", "READ 2 (1,2,3,4,5,6,7,8,9) 1, 1, 1", "T.TXL(1) : error 88 More than 8 drops in route"},
      {"drop 256", "READ 1 (256) 1, 1, 1", "T.TXL(1) : error 79 Drop number out of valid range 0..255"},
      {"remote 40001", "READ 1 (5, 12) 100, 40001, 10",
       "T.TXL(1) : error 85 Remote register number not in 1..8192"},
      {"program port 5", "WRITE PROGRAM 5 1, 1, 1", "T.TXL(1) : error 77 Port number must be 1..4"},
      {"count 129", "READ 1 R[20] 1, 1, 129", "T.TXL(1) : error 84 Register count out of range 1..128"},
      {"parse mode constant", "ON RECEIVE HEX(5,4) RETURN",
       "T.TXL(1) : error 11 Parameter must be a register for parse mode"},
      {"variable without literal", "ON RECEIVE DEC(R[3],VARIABLE) RETURN",
       "T.TXL(1) : error 98 Variable width field must be followed by quoted literal"},
      {"word expression", "ON RECEIVE WORD((1)+1) RETURN",
       "T.TXL(1) : error 12 Unmatched parenthesis in arithmetic expression"},
      {"match width 65", "ON RECEIVE HEX((1),65) RETURN",
       "T.TXL(1) : error 32 String function width over than 64 characters"},
      {"match width 0", "ON RECEIVE HEX((1),0) RETURN", "T.TXL(1) : error 33 String function width negative"},
      {"ton 9", "TRANSMIT TON(9)", "T.TXL(1) : error 21 Translation number not in 1..8"},
      {"int", "TRANSMIT INT(1)", "T.TXL(1) : error 44 Reserved but unimplemented statement"},
      {"literal to line end", "TRANSMIT \"AB\n\"",
       "T.TXL(1) : error 35 Control code in literal string (use \\xx notation) or missing quote"},
  };
  for (const ErrorCase& k : cases) expect_error(k);
}

// Every module parameter at both ends of its range, and one step outside.
TEST(EventStatements, SetParameterRanges) {
  struct Parameter {
    const char* name;
    int entry;
    int low;
    int high;
  };
  const Parameter parameters[] = {
      {"BAUD", 0, 50, 28800}, {"DATA", 1, 5, 8},  {"PARITY", 2, 0, 2}, {"CAPITALIZE", 3, 0, 1},
      {"STOP", 4, 1, 2},      {"DEBUG", 5, 0, 1}, {"DUPLEX", 6, 0, 1}, {"MODE", 7, 0, 1},
      {"MULTIDROP", 8, 0, 1}, {"LIGHT", 9, 0, 1},
  };
  for (const Parameter& p : parameters) {
    SCOPED_TRACE(p.name);
    for (int value : {p.low, p.high}) {
      const Result r = compile_text(std::string("SET ") + p.name + " " + std::to_string(value));
      ASSERT_EQ(r.errors, 0) << r.output;
      char expected[48];
      std::snprintf(expected, sizeof expected, "303C %04X 4EB8 %04X", value, 0x0278 + 6 * p.entry);
      EXPECT_EQ(r.words(), words({expected, kHalt}));
      EXPECT_EQ(disasm::check_listing(p.name, r.listing, r.code), "") << r.listing;
    }
    std::vector<int> outside = {p.high + 1};
    if (p.low > 0) outside.push_back(p.low - 1);
    for (int value : outside) {
      const Result r = compile_text(std::string("SET ") + p.name + " " + std::to_string(value));
      EXPECT_EQ(r.output.substr(0, r.output.find('\n')), "T.TXL(1) : error 36 SET value is out of range")
          << value;
    }
  }
}

}  // namespace
}  // namespace txl::compiler
