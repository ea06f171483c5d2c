// The lexer on small texts: what each kind of token reads as, and the
// tables' sizes and order.
#include "compiler/lexer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace txl::compiler {
namespace {

using T = TokenType;

struct Token {
  T type;
  std::int32_t value;
  bool operator==(const Token&) const = default;
};

void PrintTo(const Token& t, std::ostream* os) { *os << token_type_name(t.type) << "(" << t.value << ")"; }

struct Lexed {
  std::vector<Token> tokens;
  std::vector<float> floats;
};

Lexed lex(const std::string& text) {
  std::ostringstream out;
  Compiler c(out);
  c.cased_text = text;
  c.source_text = text;
  for (char& ch : c.source_text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  Lexed result;
  for (next_token(c); c.token_type != T::END && c.token_type != T::BADTOKEN; next_token(c)) {
    result.tokens.push_back({c.token_type, c.token_value});
    result.floats.push_back(c.token_float);
  }
  if (c.token_type == T::BADTOKEN) result.tokens.push_back({T::BADTOKEN, 0});
  return result;
}

struct LexCase {
  const char* text;
  std::vector<Token> tokens;
};

TEST(Lexer, TokensOfEachKind) {
  const LexCase cases[] = {
      {"12.5E-1 7E2 3.", {{T::FCONST, 12}, {T::FCONST, 7}, {T::FCONST, 3}}},
      {"X1F xa1 XG", {{T::CONST, 31}, {T::CONST, 0xA1}, {T::LABEL, 0}}},
      {"XCOUNT XOR", {{T::CONST, 0xC}, {T::LABEL, 0}, {T::LOGOP, 94}}},
      {"4294967297", {{T::CONST, 1}}},  // wraps in 32 bits
      {"<< < < <> <= >= > >>",
       {{T::SHFOP, 60},
        {T::RELOP, 4},
        {T::RELOP, 4},
        {T::RELOP, 1},
        {T::RELOP, 2},
        {T::RELOP, 3},
        {T::RELOP, 5},
        {T::SHFOP, 62}}},
      {"R[ F[ r[", {{T::RSUB, 82}, {T::FSUB, 70}, {T::RSUB, 82}}},
      {"FOR[", {{T::STMT, 15}, {T::BADTOKEN, 0}}},
      {"goto Downto To PRINT crcab", {{T::STMT, 0}, {T::TO, -1}, {T::TO, 1}, {T::STMT, 21}, {T::MFUNC, 12}}},
      {"~*/%+-&|^\"():$,=.",
       {{T::UNOP, 126},
        {T::MULOP, 42},
        {T::MULOP, 47},
        {T::MULOP, 37},
        {T::ADDOP, 43},
        {T::ADDOP, 45},
        {T::ANDOP, 38},
        {T::OROP, 124},
        {T::OROP, 94},
        {T::QUOTE, 34},
        {T::LPAREN, 40},
        {T::RPAREN, 41},
        {T::COLON, 58},
        {T::INTRINSIC, 36},
        {T::COMMA, 44},
        {T::EQUAL, 61},
        {T::DOT, 0}}},
      {"{ comment\n with lines } ]", {{T::RBRACKET, 93}}},
      {"A { unclosed", {{T::LABEL, 0}}},
      {"\f", {{T::BADTOKEN, 0}}},
      {"\x1a", {{T::BADTOKEN, 0}}},
  };
  for (const LexCase& c : cases) EXPECT_EQ(lex(c.text).tokens, c.tokens) << c.text;
}

TEST(Lexer, FloatValues) {
  const Lexed l = lex("12.5E-1 7E2 3. 1.5E+1 2E");
  EXPECT_FLOAT_EQ(l.floats[0], 1.25f);
  EXPECT_FLOAT_EQ(l.floats[1], 700.0f);
  EXPECT_FLOAT_EQ(l.floats[2], 3.0f);
  EXPECT_FLOAT_EQ(l.floats[3], 15.0f);
  EXPECT_FLOAT_EQ(l.floats[4], 2.0f);  // an exponent without digits is 0
}

// Each constant is the single nearest to its text, to the last bit: summing
// digits in single precision rounds at every step (4.375 came out one unit
// too high, 3.14 one too low).
TEST(Lexer, FloatConstantsAreTheNearestSingle) {
  const struct {
    const char* text;
    std::uint32_t bits;
  } cases[] = {
      {"4.375", 0x408C0000},        {"3.14", 0x4048F5C3},     {"0.1", 0x3DCCCCCD},
      {"123.456", 0x42F6E979},      {"16777217", 0x4B800000}, {"1.17549435E-38", 0x00800000},
      {"1E-45", 0x00000001},        {"1E39", 0x7F800000},     {"0.000001", 0x358637BD},
      {"299792458E-3", 0x4892620F},
  };
  for (const auto& k : cases) {
    const Lexed l = lex(k.text);
    ASSERT_EQ(l.floats.size(), 1u) << k.text;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(l.floats[0]), k.bits) << k.text;
  }
}

TEST(Lexer, IdentifiersAreSignificantToTwentyCharacters) {
  const Lexed l = lex("ABCDEFGHIJKLMNOPQRSTUVWXY ABCDEFGHIJKLMNOPQRSTZZ ABCDEFGHIJKLMNOPQRS");
  EXPECT_EQ(l.tokens, (std::vector<Token>{{T::LABEL, 0}, {T::LABEL, 0}, {T::LABEL, 1}}));
}

TEST(Lexer, LinesAreCountedInBlanksAndComments) {
  std::ostringstream out;
  Compiler c(out);
  c.source_text = c.cased_text = "\n{\n}\r\n\tA";
  next_token(c);
  EXPECT_EQ(c.token_line, 4);
  EXPECT_EQ(c.token_start, 7u);
}

TEST(Lexer, TablesHoldEveryWordOnce) {
  for (std::size_t i = 0; i < keyword_table.size(); ++i) {
    for (std::size_t j = i + 1; j < keyword_table.size(); ++j)
      EXPECT_NE(keyword_table[i].word, keyword_table[j].word);
  }
  EXPECT_EQ(find_keyword("TIMER")->type, T::SET);
  EXPECT_EQ(find_keyword("TIMER")->value, 10);
  EXPECT_EQ(find_keyword("CTS")->type, T::LINTRINSIC);
  EXPECT_EQ(find_keyword("GOTOX"), nullptr);
  EXPECT_EQ(token_type_name(T::END), "END");
  EXPECT_EQ(token_type_name(T::INCLUDE), "INCLUDE");
}

// The lookup by length and first letter finds each word as itself, and no
// word one character short or long, nor one that differs in its last letter.
TEST(Lexer, KeywordLookupFindsEveryWordAndNothingNearIt) {
  for (const KeywordEntry& k : keyword_table) {
    SCOPED_TRACE(std::string(k.word));
    EXPECT_EQ(find_keyword(k.word), &k);
    const std::string word(k.word);
    for (const std::string& near : {word.substr(0, word.size() - 1), word + "A", word + "_",
                                    word.substr(0, word.size() - 1) + (word.back() == 'Q' ? 'J' : 'Q')}) {
      const KeywordEntry* found = find_keyword(near);
      if (found != nullptr) {
        EXPECT_EQ(found->word, near);  // another word of the table
      }
    }
  }
  for (const char* none : {"", "A", "_GOTO", "1GOTO", "TRANSLATES", "CAPITALIZED", "goto"}) {
    EXPECT_EQ(find_keyword(none), nullptr) << none;
  }
}

// Each operator alone, and the two-character ones beside the one-character
// operator that starts them: the longer wins only when both characters stand.
TEST(Lexer, OperatorsByTheirFirstCharacter) {
  for (const OperatorEntry& op : operator_table) {
    SCOPED_TRACE(std::string(op.text));
    const Lexed l = lex(std::string(op.text));
    ASSERT_FALSE(l.tokens.empty());
    EXPECT_EQ(l.tokens[0], (Token{op.type, op.value}));
  }
  const LexCase cases[] = {
      {"<<<", {{T::SHFOP, 60}, {T::RELOP, 4}}},   {">>=", {{T::SHFOP, 62}, {T::EQUAL, 61}}},
      {"<>=", {{T::RELOP, 1}, {T::EQUAL, 61}}},   {"R [", {{T::LABEL, 0}, {T::BADTOKEN, 0}}},
      {"FR[", {{T::LABEL, 0}, {T::BADTOKEN, 0}}}, {"R[F[", {{T::RSUB, 82}, {T::FSUB, 70}}},
  };
  for (const LexCase& k : cases) EXPECT_EQ(lex(k.text).tokens, k.tokens) << k.text;
}

}  // namespace
}  // namespace txl::compiler
