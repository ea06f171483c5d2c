// Floating-point expressions, computed by the module's emulator: each
// operation is `trap #1` followed by one operation word.  Compiled code opens
// a frame with `link a6,#-32` that holds the emulated registers fp0..fp7
// (fpB's high word at -(4B+4)(a6), its low word at -(4B+2)(a6)).
//
// The levels take a target pair (n, b): dN is the integer scratch register,
// fpB receives the value; right operands go to fp(B+1).  Beside the code,
// `float_fold_value` follows the value while `const_known` holds, for the
// division-by-zero check.
#pragma once

#include "compiler/compiler.h"

namespace txl::compiler {

/// float_expr -> add_level, in a frame of its own, the value's 32 bits into
/// dN.  False: the lexer and code_position are back where it began.  Error 91
/// when an integer-only operator follows.
bool compile_float_expr(Compiler& c, int n);

/// add -> mul { ('+' | '-') mul } into fpB; the caller opens the frame.
bool float_add_level(Compiler& c, int n, int b);

/// The emulator's compare of fp0 with fp1; the condition codes are then
/// those of an integer cmp of fp1 against fp0.
void emit_float_compare(Compiler& c);

/// trunc -> TRUNC '(' float_add_level ')' into dN, at a FIX token.
void compile_trunc(Compiler& c, int n);

}  // namespace txl::compiler
