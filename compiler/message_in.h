// Input patterns: the testing code of ON RECEIVE, a subroutine the runtime
// calls when characters have arrived.  It takes them one by one through
// NXTINP and TSTNXT; it never tests an outcome itself.
//
// pattern -> item { ':' item }, the items of output descriptions read the
// other way round: a literal is matched; a number function whose first
// parameter begins with '(' matches the characters GENRDX makes of the value
// (match mode), one whose first parameter is R[n] converts the characters
// into register n (parse mode).
#pragma once

#include "compiler/compiler.h"

namespace txl::compiler {

/// Match mode generates the expected characters into a stack area this large.
inline constexpr int kMatchBufferSize = 64;

/// Compiles the pattern at the current token; the lexer stands after it.
/// message_length grows by the characters it consumes, as far as known.
void compile_input_pattern(Compiler& c);

}  // namespace txl::compiler
