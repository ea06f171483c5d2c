// Output message descriptions: the code that builds a string of bytes at the
// output cursor a0 (a2 holds the start of the message).  TRANSMIT sends it,
// PRINT prints it on a network port, and the string assignment stores it in
// consecutive registers; all three use the same description language.
//
// description -> item { ':' item }
// item        -> "literal" | '(' description ')' | function '(' params ')'
//
// Quoted literals go into the object as data and are copied by a short loop;
// numbers are formatted by GENRDX; everything else is inline code.  The
// literal data, the register store and the radix table are shared with the
// input patterns (message_in.h) and TRANSLATE.
#pragma once

#include <cstdint>
#include <optional>

#include "compiler/compiler.h"

namespace txl::compiler {

/// Formatting function numbers (GFUNC token values).
enum MessageFunction : std::int16_t {
  kFuncHex = 0,
  kFuncDec = 1,
  kFuncUns = 2,
  kFuncOct = 3,
  kFuncRaw = 4,
  kFuncBcd = 5,
  kFuncByte = 6,
  kFuncWord = 7,
  kFuncRword = 8,
  kFuncBin = 9,
  kFuncTon = 10,
  kFuncToff = 11,
  kFuncIdec = 12,
  kFuncInt = 13,
  kFuncFrac = 14,
  kFuncFdp = 15,
  kFuncHexlc = 16,
};
inline constexpr int kMessageFunctionCount = 17;

/// The radix word GENRDX and CVTRDX take in d2 for a number function.
struct Radix {
  std::uint16_t value;
  bool is_signed;
};
/// The radix of a number function; empty for RAW, BYTE, WORD, RWORD, TON,
/// TOFF and the reserved INT, FRAC, FDP.
std::optional<Radix> number_radix(int function);

/// How one direction (building a message, or matching one) compiles a
/// quoted literal and the formatting functions.
struct MessageFunctions {
  void (*literal)(Compiler& c);
  void (*number)(Compiler& c, Radix radix);
  void (*raw)(Compiler& c);
  void (*byte_or_word)(Compiler& c, int function);
  void (*translation)(Compiler& c, bool on);
};
/// description -> item { ':' item }
/// item        -> "literal" | '(' description ')' | function '(' params ')'
/// at the current token, in the direction `f`; the lexer stands after it.
/// Errors 9 (no ')' after a nested description) and 10 (no item).
void compile_message(Compiler& c, const MessageFunctions& f);

/// The function at a GFUNC token, its '(' checked (error 50) and read past,
/// compiled by the direction's routine for it; INT, FRAC and FDP are error 44.
void compile_message_function(Compiler& c, const MessageFunctions& f);

/// "\tmove.w\t#$8000+R,d2" or "\tmove.w\t#R,d2" with its comment.
void emit_radix_load(Compiler& c, Radix radix);

/// At a QUOTE token: writes the literal's bytes into the code, padded to an
/// even length, lists them as .byte lines (16 to a line), joins a literal
/// that a ':' and another quote follow, reads the token after the closing
/// quote, adds the count to message_length and returns it.  -1 at any other
/// token.  Errors 35 (control character or line end) and 8 (no closing quote).
int compile_literal_bytes(Compiler& c);

/// A literal item at a QUOTE token: "lea L(n),a1", a word branch around the
/// data, the data itself, then a dbf loop that counts the characters in
/// d(count) and runs `body` once for each, a1 at the character.
void emit_literal_loop(Compiler& c, const char* lea_comment, int count, void (*body)(Compiler& c));

/// Writes the word in d0 (or in dV, V = 1 through the stack) into the module
/// register whose 1-based number is in dR, through RSET.
void emit_register_store(Compiler& c, int r, int v, const char* comment);

/// Compiles the description at the current token; the lexer stands after it.
void compile_output_message(Compiler& c);

/// The statement side of a description: message_length and the marker count
/// to 0, the output cursor a0 to the output buffer and a2 to the same start.
void begin_output_message(Compiler& c);

/// After the description: its size (a0 - a2) into dN, error 39 when the
/// estimated length is above 255.
void finish_output_message(Compiler& c, int n);

/// When the description holds translation marks: their count into d1 and
/// the call of TRNSLT, which applies the translations and removes the marks.
void emit_output_translation(Compiler& c);

}  // namespace txl::compiler
