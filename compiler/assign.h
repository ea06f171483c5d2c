// Assignments to module registers: R[n] = integer expression, R[n] =
// message description (string_assign.h), R[n].b =
// logical expression (b a constant or a parenthesised expression) and
// F[n] = float expression (the pair R[n], R[n+1], low word first).
#pragma once

#include "compiler/compiler.h"

namespace txl::compiler {

/// assignment -> R[ expr ] ( '=' expr | '.' bit '=' cond ) | F[ expr ] '=' float_expr,
/// entered at R[ or F[.
void compile_assignment(Compiler& c);

}  // namespace txl::compiler
