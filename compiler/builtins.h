// Built-in functions: the table functions of the module runtime (called
// through MFUNC+6*n with their parameters pushed as words), CHANGED with its
// register-and-mask parameter, and ABS, which is compiled inline.
#pragma once

#include <array>

#include "compiler/compiler.h"

namespace txl::compiler {

/// Word parameters of function n; kRegisterAndMask for CHANGED.
inline constexpr int kRegisterAndMask = -2;
inline constexpr std::array<int, 13> builtin_param_counts = {3, 3, 3, 2, 2, 3, 3, 3, 1, kRegisterAndMask,
                                                             0, 1, 3};

/// param_list -> expr { ',' expr } ')' with `count` expressions into
/// d(n), d(n+1), ...; each pushed ("push param i") when `push` is set.
/// Errors 1 (no expression), 2 (no comma), 3 (no closing parenthesis).
void compile_param_list(Compiler& c, int n, int count, bool push);

/// call -> name '(' params ')' at an MFUNC or LFUNC token: the result word in
/// dN.  True, except that CHANGED yields false when its register reference
/// is incomplete.
bool compile_builtin_call(Compiler& c, int n);

/// How a change mask was given.
enum class ChangeMaskForm { kAll, kConstant, kExpression, kBitNumber };
struct ChangeMask {
  ChangeMaskForm form;
  unsigned constant;  // kConstant: the mask of the bit
};

/// mask -> '&' expr | '.' constant | '.' '(' expr ')' | nothing (all 16 bits),
/// after the register reference of CHANGED and ON CHANGE; the caller emits
/// the mask.  '&' compiles its expression into d(expression) (error 5
/// without one); a constant bit 1..16 gives its mask (error 67 outside);
/// '.' '(' expr ')' compiles the bit number, unchecked, into d(bit): error 27
/// first when d(mask), where the caller shifts the mask, is past d7, then 43
/// without an expression and 75 without the ')'.  Error 66 for anything else
/// after the '.'.
ChangeMask compile_change_mask(Compiler& c, int expression, int bit, int mask);

/// abs -> ABS '(' expr ')' into dN, at an IABS token.
void compile_abs(Compiler& c, int n);

}  // namespace txl::compiler
