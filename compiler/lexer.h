// The lexer: tokens on demand from the program text.
//
// There is no token buffer.  `next_token` skips blanks and comments, then
// reads one token at the cursor of `source_text` (the program in capitals)
// into the token fields of the Compiler.  A parser that must back up takes a
// `LexerMark` of the current token and later `rewind_to` it, which re-reads
// that token.  String literals are not tokens: QUOTE is only the opening
// quote, and `decode_literal_char` reads the characters one at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "compiler/compiler.h"
#include "compiler/error_code.h"

namespace txl::compiler {

/// An operator or punctuation text, searched in table order (first match wins).
struct OperatorEntry {
  std::string_view text;
  TokenType type;
  std::int16_t value;
};

/// A reserved word; it matches only the whole identifier.
struct KeywordEntry {
  std::string_view word;
  TokenType type;
  std::int16_t value;
};

extern const std::array<OperatorEntry, 27> operator_table;
extern const std::array<KeywordEntry, 111> keyword_table;

/// STMT values (indices of the statement table, statement.h).
enum StatementNumber : std::int16_t {
  kGoto = 0,
  kTransmit = 1,
  kOnReceive = 2,
  kOnTimeout = 3,
  kOnChange = 4,
  kWait = 5,
  kStop = 6,
  kTranslate = 7,
  kIf = 8,
  kRepeat = 9,
  kWhile = 10,
  kSet = 11,
  kDelay = 12,
  kGosub = 13,
  kReturn = 14,
  kFor = 15,
  kRts = 16,
  kClear = 17,
  kToggle = 18,
  kRead = 19,
  kWrite = 20,
  kPrint = 21,
};
inline constexpr std::size_t kStatementCount = 22;

/// The name of a token code for the verbose trace ("END", "BADTOKEN", ...).
std::string_view token_type_name(TokenType type);

/// The keyword equal to the whole identifier, or nullptr.
const KeywordEntry* find_keyword(std::string_view identifier);

/// Advances over blanks, tabs, carriage returns, line feeds (counting lines) and comments.
void skip_blanks(Compiler& c);

/// Reads the next token into the token fields and moves the cursor past it
/// (not for BADTOKEN or END).  Identifiers create or look up labels; the
/// verbose trace is printed here.
void next_token(Compiler& c);

/// Reads past the current token when it is of type `type`; at any other
/// token leaves the statement with error `code` (raise_error).
void expect(Compiler& c, TokenType type, ErrorCode code);

/// Moves the cursor forward to `position` (not past the end), counting the
/// line feeds it passes, so that line numbers stay true.
void skip_to(Compiler& c, std::size_t position);

/// Where a token starts, to come back to it.
struct LexerMark {
  std::size_t position;
  int line;
  int previous_line;
};

/// The start and line of the current token, and the line of the one before.
inline LexerMark mark_token(const Compiler& c) {
  return {c.token_start, c.token_line, c.previous_token_line};
}

/// Puts the cursor back to `mark` and reads the token there again.
void rewind_to(Compiler& c, LexerMark mark);

/// The character at `position` of `source_text`; '\0' at and past the end.
inline char text_at(const Compiler& c, std::size_t position) {
  return position < c.source_text.size() ? c.source_text[position] : '\0';
}

/// Consumes one character or escape of a string literal at the cursor and
/// returns its byte: "" is a quote, \hh a hexadecimal byte, \A \B \F \N \R \T
/// \V the control characters 7, 8, 12, 10, 13, 9, 11, \x any other character
/// x; plain characters come from `cased_text` in their own letter case.  The
/// caller checks for the end of the text and for the closing quote first.
std::uint8_t decode_literal_char(Compiler& c);

}  // namespace txl::compiler
