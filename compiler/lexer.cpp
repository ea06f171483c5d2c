// The lexer.  `next_token` tries, in order: the end of the text, a decimal
// number (CONST, or FCONST with a fraction or exponent), X and hexadecimal
// digits, the operator table, an identifier (macro, keyword or label), and
// otherwise reports a BADTOKEN without moving.  It scans `source_text`, the
// program in capitals, so words and hexadecimal digits are case-insensitive.
#include "compiler/lexer.h"

#include <algorithm>
#include <cstdlib>

#include "compiler/diagnostics.h"
#include "compiler/emitter.h"
#include "compiler/macros.h"

namespace txl::compiler {

using T = TokenType;

constexpr std::array<OperatorEntry, 27> operator_table = {{
    {"~", T::UNOP, 126},     {"*", T::MULOP, 42},  {"/", T::MULOP, 47},    {"%", T::MULOP, 37},
    {"+", T::ADDOP, 43},     {"-", T::ADDOP, 45},  {"<<", T::SHFOP, 60},   {">>", T::SHFOP, 62},
    {"&", T::ANDOP, 38},     {"|", T::OROP, 124},  {"^", T::OROP, 94},     {"\"", T::QUOTE, 34},
    {"(", T::LPAREN, 40},    {")", T::RPAREN, 41}, {"]", T::RBRACKET, 93}, {":", T::COLON, 58},
    {"$", T::INTRINSIC, 36}, {",", T::COMMA, 44},  {"=", T::EQUAL, 61},    {"R[", T::RSUB, 82},
    {"F[", T::FSUB, 70},     {"<>", T::RELOP, 1},  {"<=", T::RELOP, 2},    {">=", T::RELOP, 3},
    {"<", T::RELOP, 4},      {">", T::RELOP, 5},   {".", T::DOT, 0},
}};

// One row per group of words, as the table is documented.
// clang-format off
constexpr std::array<KeywordEntry, 111> keyword_table = {{
    {"GOTO", T::STMT, kGoto},           {"TRANSMIT", T::STMT, kTransmit},   {"WAIT", T::STMT, kWait},
    {"STOP", T::STMT, kStop},           {"TRANSLATE", T::STMT, kTranslate}, {"IF", T::STMT, kIf},
    {"REPEAT", T::STMT, kRepeat},       {"WHILE", T::STMT, kWhile},         {"SET", T::STMT, kSet},
    {"DELAY", T::STMT, kDelay},         {"GOSUB", T::STMT, kGosub},         {"RETURN", T::STMT, kReturn},
    {"FOR", T::STMT, kFor},             {"RTS", T::STMT, kRts},             {"CLEAR", T::STMT, kClear},
    {"TOGGLE", T::STMT, kToggle},       {"READ", T::STMT, kRead},           {"WRITE", T::STMT, kWrite},
    {"PRINT", T::STMT, kPrint},

    {"BAUD", T::SET, 0},         {"DATA", T::SET, 1},      {"PARITY", T::SET, 2},    {"CAPITALIZE", T::SET, 3},
    {"DEBUG", T::SET, 5},        {"DUPLEX", T::SET, 6},    {"MODE", T::SET, 7},      {"MULTIDROP", T::SET, 8},
    {"LIGHT", T::SET, 9},        {"TIMER", T::SET, 10},

    {"ON", T::ON, 0},            {"RECEIVE", T::ON, kOnReceive}, {"TIMEOUT", T::ON, kOnTimeout},
    {"CHANGE", T::ON, kOnChange},

    {"EVEN", T::CONST, 2},       {"ODD", T::CONST, 1},     {"NONE", T::CONST, 0},    {"HALF", T::CONST, 0},
    {"FULL", T::CONST, 1},       {"SYMAX", T::CONST, 0},   {"TXL", T::CONST, 1},

    {"TRUE", T::LCONST, 1},      {"FALSE", T::LCONST, 0},  {"YES", T::LCONST, 1},    {"NO", T::LCONST, 0},
    {"OFF", T::LCONST, 0},

    {"PORT", T::INTRINSIC, 80},  {"TICK", T::INTRINSIC, 84}, {"HIGHTICK", T::INTRINSIC, 72},
    {"CTS", T::LINTRINSIC, 67},
    {"AND", T::LOGOP, 38},       {"OR", T::LOGOP, 124},    {"XOR", T::LOGOP, 94},
    {"NOT", T::LOGNOT, 33},

    {"HEX", T::GFUNC, 0},        {"DEC", T::GFUNC, 1},     {"UNS", T::GFUNC, 2},     {"OCT", T::GFUNC, 3},
    {"RAW", T::GFUNC, 4},        {"BCD", T::GFUNC, 5},     {"BYTE", T::GFUNC, 6},    {"WORD", T::GFUNC, 7},
    {"RWORD", T::GFUNC, 8},      {"BIN", T::GFUNC, 9},     {"TON", T::GFUNC, 10},    {"TOFF", T::GFUNC, 11},
    {"IDEC", T::GFUNC, 12},      {"INT", T::GFUNC, 13},    {"FRAC", T::GFUNC, 14},   {"FDP", T::GFUNC, 15},
    {"HEXLC", T::GFUNC, 16},

    {"CRC", T::MFUNC, 0},        {"SUM", T::MFUNC, 1},     {"SUMW", T::MFUNC, 2},    {"MIN", T::MFUNC, 3},
    {"MAX", T::MFUNC, 4},        {"LRC", T::MFUNC, 5},     {"LRCW", T::MFUNC, 6},    {"CRC16", T::MFUNC, 7},
    {"SWAP", T::MFUNC, 8},       {"CRCAB", T::MFUNC, 12},

    {"SIN", T::FFUNC, 0},        {"COS", T::FFUNC, 1},     {"TAN", T::FFUNC, 2},     {"ASIN", T::FFUNC, 3},
    {"ACOS", T::FFUNC, 4},       {"ATAN", T::FFUNC, 5},    {"SQR", T::FFUNC, 6},     {"SQRT", T::FFUNC, 7},
    {"LN", T::FFUNC, 8},         {"EXP", T::FFUNC, 9},     {"LOG", T::FFUNC, 10},    {"POW", T::FFUNC, 11},

    {"CHANGED", T::LFUNC, 9},    {"EXPIRED", T::LFUNC, 11},

    {"WEND", T::WEND, 0},        {"NEXT", T::NEXT, 0},     {"ENDIF", T::ENDIF, 0},   {"STEP", T::STEP, 0},
    {"TO", T::TO, 1},            {"DOWNTO", T::TO, -1},    {"UNTIL", T::UNTIL, 0},   {"DO", T::DO, 0},
    {"THEN", T::THEN, 0},        {"ELSE", T::ELSE, 0},     {"FLOAT", T::FLOAT, 0},   {"TRUNC", T::FIX, 0},
    {"ABS", T::IABS, 0},         {"VARIABLE", T::VARIABLE, 0}, {"DEFINE", T::DEFINE, 0},
    {"PROGRAM", T::PROGRAM, 0},  {"INCLUDE", T::INCLUDE, 0},
}};
// clang-format on

namespace {

// The operators that start with one character, in table order, so that the
// first whose whole text stands at the cursor still wins ("<<" before "<>",
// "<=" and "<").  -1 ends a list.
constexpr std::size_t kMostOperatorsPerCharacter = 4;
using OperatorList = std::array<std::int8_t, kMostOperatorsPerCharacter>;

constexpr std::array<OperatorList, 128> make_operator_index() {
  std::array<OperatorList, 128> index{};
  for (OperatorList& list : index) list.fill(-1);
  for (std::size_t i = 0; i < operator_table.size(); ++i) {
    OperatorList& list = index[static_cast<unsigned char>(operator_table[i].text[0])];
    std::size_t n = 0;
    while (list[n] >= 0) ++n;  // a fifth operator of one character fails the build here
    list[n] = static_cast<std::int8_t>(i);
  }
  return index;
}
constexpr std::array<OperatorList, 128> kOperatorsByFirstCharacter = make_operator_index();

constexpr bool operators_fit_the_index() {
  for (const OperatorEntry& op : operator_table) {
    if (op.text.empty() || op.text.size() > 2 || static_cast<unsigned char>(op.text[0]) >= 128) return false;
  }
  return true;
}
static_assert(operators_fit_the_index(), "operators are one or two ASCII characters");

// Keywords by length and first letter: the words of length n that start with
// letter l are keyword_table[kKeywordOrder[i]] for i from
// kKeywordStart[bucket] to kKeywordStart[bucket + 1], bucket (n - 1) * 26 + l.
constexpr std::size_t kLongestKeyword = 10;
constexpr std::size_t kKeywordBuckets = kLongestKeyword * 26;
// No more than this many words share a length and a first letter.
constexpr std::size_t kMostKeywordsPerBucket = 5;

constexpr std::size_t keyword_bucket(std::size_t length, char first) {
  return (length - 1) * 26 + static_cast<std::size_t>(first - 'A');
}

struct KeywordIndex {
  std::array<std::uint16_t, kKeywordBuckets + 1> start{};
  std::array<std::uint8_t, keyword_table.size()> order{};
};

constexpr KeywordIndex make_keyword_index() {
  KeywordIndex index;
  std::array<std::uint16_t, kKeywordBuckets + 1> count{};
  for (const KeywordEntry& k : keyword_table) ++count[keyword_bucket(k.word.size(), k.word[0]) + 1];
  for (std::size_t b = 0; b < kKeywordBuckets; ++b) {
    index.start[b + 1] = static_cast<std::uint16_t>(index.start[b] + count[b + 1]);
  }
  std::array<std::uint16_t, kKeywordBuckets> next{};
  for (std::size_t b = 0; b < kKeywordBuckets; ++b) next[b] = index.start[b];
  for (std::size_t i = 0; i < keyword_table.size(); ++i) {
    const KeywordEntry& k = keyword_table[i];
    index.order[next[keyword_bucket(k.word.size(), k.word[0])]++] = static_cast<std::uint8_t>(i);
  }
  return index;
}

constexpr bool keywords_fit_the_index() {
  for (const KeywordEntry& k : keyword_table) {
    if (k.word.empty() || k.word.size() > kLongestKeyword || k.word[0] < 'A' || k.word[0] > 'Z') return false;
  }
  return true;
}
static_assert(keywords_fit_the_index(), "keywords are 1 to 10 characters and start with a capital");

constexpr KeywordIndex kKeywordIndex = make_keyword_index();

constexpr bool buckets_are_small() {
  for (std::size_t b = 0; b < kKeywordBuckets; ++b) {
    if (std::size_t{kKeywordIndex.start[b + 1]} - kKeywordIndex.start[b] > kMostKeywordsPerBucket)
      return false;
  }
  return true;
}
static_assert(buckets_are_small(), "a keyword lookup compares a handful of words at most");

constexpr std::array<std::string_view, 54> kTokenTypeNames = {
    "END",    "BADTOKEN", "NOT",       "QUOTE", "LPAREN", "RPAREN",   "RBRACKET", "RSUB",   "QSUB",
    "ASUB",   "COLON",    "INTRINSIC", "COMMA", "GFUNC",  "MULOP",    "ADDOP",    "UNOP",   "CONST",
    "STMT",   "MFUNC",    "LABEL",     "EQUAL", "SET",    "ON",       "LOGOP",    "LOGNOT", "RELOP",
    "LCONST", "THEN",     "ENDIF",     "STEP",  "WEND",   "TO",       "NEXT",     "UNTIL",  "DO",
    "ELSE",   "SHFOP",    "ANDOP",     "OROP",  "LFUNC",  "DOT",      "DEFINE",   "MACRO",  "LINTRINSIC",
    "FSUB",   "FFUNC",    "FCONST",    "FLOAT", "FIX",    "VARIABLE", "PROGRAM",  "IABS",   "INCLUDE",
};
static_assert(static_cast<int>(TokenType::INCLUDE) + 2 == kTokenTypeNames.size());

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }
bool is_letter(char ch) { return ch >= 'A' && ch <= 'Z'; }
bool is_identifier_char(char ch) { return is_letter(ch) || is_digit(ch) || ch == '_'; }
int hex_digit(char ch) {
  if (is_digit(ch)) return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;  // the scanned text is in capitals
  return -1;
}

// A decimal number at the cursor: the integer part wraps in 32 bits, a
// fraction or an exponent makes FCONST.  The float is the nearest single to
// the number's text, as strtof makes it; adding up digits in single
// precision would round at every step.  An integer of up to nine digits has
// not wrapped and converts exactly as strtof would round it, so only float
// constants and longer integers go through strtof.
void read_number(Compiler& c) {
  const std::size_t start = c.cursor;
  std::uint32_t value = 0;
  c.token_type = T::CONST;
  while (is_digit(text_at(c, c.cursor))) {
    value = value * 10u + static_cast<std::uint32_t>(text_at(c, c.cursor++) - '0');
  }
  const std::size_t digits = c.cursor - start;
  if (text_at(c, c.cursor) == '.') {
    ++c.cursor;
    c.token_type = T::FCONST;
    while (is_digit(text_at(c, c.cursor))) ++c.cursor;
  }
  if (text_at(c, c.cursor) == 'E') {
    ++c.cursor;
    c.token_type = T::FCONST;
    if (text_at(c, c.cursor) == '+' || text_at(c, c.cursor) == '-') ++c.cursor;
    while (is_digit(text_at(c, c.cursor))) ++c.cursor;
  }
  c.token_value = static_cast<std::int32_t>(value);
  if (c.token_type == T::CONST && digits <= 9) {
    c.token_float = static_cast<float>(value);
    return;
  }
  // strtof stops where the number does: "1E" or "1E+" without exponent
  // digits is 1, as an exponent of none means 0.  It reads a copy, which
  // ends where the number does ("0X1F" must stay 0).
  const std::string text = c.source_text.substr(start, c.cursor - start);
  c.token_float = std::strtof(text.c_str(), nullptr);
}

void read_hex_number(Compiler& c) {
  ++c.cursor;  // the X
  std::uint32_t value = 0;
  float f = 0.0f;
  for (int d; (d = hex_digit(text_at(c, c.cursor))) >= 0; ++c.cursor) {
    value = value * 16u + static_cast<std::uint32_t>(d);
    f = f * 16.0f + static_cast<float>(d);
  }
  c.token_type = T::CONST;
  c.token_value = static_cast<std::int32_t>(value);
  c.token_float = f;
}

// The operator at the cursor, whose first character is `ch`.
bool read_operator(Compiler& c, char ch) {
  if (static_cast<unsigned char>(ch) >= kOperatorsByFirstCharacter.size()) return false;
  for (const std::int8_t i : kOperatorsByFirstCharacter[static_cast<unsigned char>(ch)]) {
    if (i < 0) return false;
    const OperatorEntry& op = operator_table[static_cast<std::size_t>(i)];
    if (op.text.size() == 1 || text_at(c, c.cursor + 1) == op.text[1]) {
      c.token_type = op.type;
      c.token_value = op.value;
      c.cursor += op.text.size();
      return true;
    }
  }
  return false;
}

void read_identifier(Compiler& c) {
  std::size_t end = c.cursor;
  while (is_identifier_char(text_at(c, end))) ++end;
  const std::size_t n = end - c.cursor;
  const std::string_view whole = std::string_view(c.source_text).substr(c.cursor, n);
  const std::string_view name = whole.substr(0, std::min(n, kMaxNameLength));
  c.cursor = end;
  if (const int m = find_macro(c, c.token_start, n); m >= 0) {
    c.macros[static_cast<std::size_t>(m)].replaced_length = n;
    c.token_type = T::MACRO;
    c.token_value = m;
    return;
  }
  if (const KeywordEntry* k = find_keyword(whole)) {
    c.token_type = k->type;
    c.token_value = k->value;
    return;
  }
  c.token_type = T::LABEL;
  c.token_value = lookup_label(c, name, text_at(c, end) == ':');
}

void trace_token(Compiler& c) {
  if (c.token_type == T::BADTOKEN) outf(c, "Bad token: \"%s\"\n", c.source_text.c_str() + c.cursor);
  if (c.token_type == T::LABEL) {
    const char* name =
        c.token_value >= 0 ? c.label_table[static_cast<std::size_t>(c.token_value)]->name.c_str() : "";
    outf(c, "<> NextToken.Type = LABEL, Value = %ld Name = \"%s\"\n", static_cast<long>(c.token_value), name);
  } else if (c.token_type == T::MACRO) {
    const MacroDefinition& m = c.macros[static_cast<std::size_t>(c.token_value)];
    outf(c, "<> NextToken.Type = MACRO, Name=\"%s\"\n  Translation=\"%s\"\n", m.name.c_str(),
         m.value.c_str());
  } else {
    const std::string_view type = token_type_name(c.token_type);
    outf(c, "<> NextToken.Type = %.*s, Value = %ld\n", static_cast<int>(type.size()), type.data(),
         static_cast<long>(c.token_value));
  }
}

}  // namespace

std::string_view token_type_name(TokenType type) {
  return kTokenTypeNames[static_cast<std::size_t>(static_cast<int>(type) + 1)];
}

const KeywordEntry* find_keyword(std::string_view identifier) {
  if (identifier.empty() || identifier.size() > kLongestKeyword || identifier[0] < 'A' || identifier[0] > 'Z')
    return nullptr;
  const std::size_t bucket = keyword_bucket(identifier.size(), identifier[0]);
  for (std::size_t i = kKeywordIndex.start[bucket]; i < kKeywordIndex.start[bucket + 1]; ++i) {
    const KeywordEntry& k = keyword_table[kKeywordIndex.order[i]];
    if (k.word == identifier) return &k;
  }
  return nullptr;
}

void skip_blanks(Compiler& c) {
  const std::size_t size = c.source_text.size();
  while (c.cursor < size) {
    const char ch = c.source_text[c.cursor];
    if (ch == '\n') {
      ++c.line;
    } else if (ch == '{') {
      const std::size_t brace = c.cursor;
      const int brace_line = c.line;
      ++c.cursor;
      while (c.cursor < size && c.source_text[c.cursor] != '}') {
        if (c.source_text[c.cursor] == '\n') ++c.line;
        ++c.cursor;
      }
      if (c.cursor == size) {
        // An unclosed comment runs to the end of the text; the compile pass
        // reports it.
        c.open_comment = brace;
        c.open_comment_line = brace_line;
        return;
      }
    } else if (ch != ' ' && ch != '\t' && ch != '\r') {
      return;
    }
    ++c.cursor;
  }
}

void next_token(Compiler& c) {
  skip_blanks(c);
  c.previous_token_line = c.token_line;
  c.token_line = c.line;
  c.token_start = c.cursor;
  c.token_value = 0;
  c.token_float = 0.0f;
  const char ch = text_at(c, c.cursor);
  if (c.cursor >= c.source_text.size()) {
    c.token_type = T::END;
  } else if (is_digit(ch)) {
    read_number(c);
  } else if (ch == 'X' && hex_digit(text_at(c, c.cursor + 1)) >= 0) {
    read_hex_number(c);
  } else if (read_operator(c, ch)) {
    if (c.token_type == T::EQUAL && text_at(c, c.cursor) == '=') {
      note_habit(c, c.token_start, "a comparison is written with a single =");
    }
  } else if (is_letter(ch)) {
    read_identifier(c);
  } else {
    c.token_type = T::BADTOKEN;
  }
  if (c.settings.verbose) trace_token(c);
}

void expect(Compiler& c, TokenType type, ErrorCode code) {
  if (c.token_type != type) raise_error(code);
  next_token(c);
}

void skip_to(Compiler& c, std::size_t position) {
  position = std::min(position, c.source_text.size());
  for (; c.cursor < position; ++c.cursor) {
    if (c.source_text[c.cursor] == '\n') ++c.line;
  }
}

void rewind_to(Compiler& c, LexerMark mark) {
  c.cursor = mark.position;
  c.line = mark.line;
  next_token(c);
  c.previous_token_line = mark.previous_line;
}

std::uint8_t decode_literal_char(Compiler& c) {
  const std::string& cased = c.cased_text;
  const char ch = text_at(c, c.cursor);
  if (ch == '"' && text_at(c, c.cursor + 1) == '"') {
    c.cursor += 2;
    return '"';
  }
  if (ch == '\\' && c.cursor + 1 < cased.size()) {
    const int high = hex_digit(text_at(c, c.cursor + 1));
    const int low = hex_digit(text_at(c, c.cursor + 2));
    if (high >= 0 && low >= 0) {
      c.cursor += 3;
      return static_cast<std::uint8_t>(high * 16 + low);
    }
    const char letter = text_at(c, c.cursor + 1);
    c.cursor += 2;
    switch (letter) {
      case 'A':
        return 7;
      case 'B':
        return 8;
      case 'F':
        return 12;
      case 'N':
        return 10;
      case 'R':
        return 13;
      case 'T':
        return 9;
      case 'V':
        return 11;
      default:
        if (letter == 'X') note_once_at(c, c.cursor - 2, "the language's hex escape is \\NN");
        if (letter == '\n') ++c.line;
        return static_cast<std::uint8_t>(cased[c.cursor - 1]);
    }
  }
  if (ch == '\n') ++c.line;
  return static_cast<std::uint8_t>(cased[c.cursor++]);
}

}  // namespace txl::compiler
