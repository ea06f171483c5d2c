// The expression and statement compilers end to end: each case compiles a
// small program and pins its code words (or its diagnostic), and every
// successful case is also judged by binutils' disassembler against the
// listing.  Words are written as hex; programs are compiled with -N unless
// the case asks for line markers, so the words are the statement's own.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace txl::compiler
