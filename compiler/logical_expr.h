// Logical expressions: the truth value into bit 0 of a data register chosen
// by the caller (the other bits are unspecified).  Comparisons of integer or
// floating-point values, bits of module registers, logical constants, CTS and
// the logical functions, combined with NOT, AND, OR and XOR.
#pragma once

#include "compiler/compiler.h"

namespace txl::compiler {

/// logical_expr -> or_level into bit 0 of dN.  Sets const_known first.
/// False: the lexer is back at the token where it began (code_position is
/// not restored); the caller raises error 52.
bool compile_logical_expr(Compiler& c, int n);

}  // namespace txl::compiler
