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

/// abs -> ABS '(' expr ')' into dN, at an IABS token.
void compile_abs(Compiler& c, int n);

}  // namespace txl::compiler
