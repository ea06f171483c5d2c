// Integer expressions: one expression into a data register chosen by the
// caller, compiled token by token with no folding of the code.
//
// Every level takes its target register n (dN) and returns true when it
// compiled its part and the lexer stands after it, false when none starts
// here (no error of its own: the caller reports in its own words).  The left
// operand of an operator goes to dN, the right one to d(N+1), so nesting on
// the right uses higher registers; past d7 is error 27.  Beside the code the
// compiler tracks whether the expression is a compile-time constant
// (`const_known`, `const_value`) for the checks of register numbers, divisors
// and the ranges of the statements.
#pragma once

#include "compiler/compiler.h"
#include "compiler/diagnostics.h"

namespace txl::compiler {

/// The highest data register an expression may use.
inline constexpr int kMaxDataRegister = 7;

/// Error 27 when target n is beyond d7.
void check_target(int n);

/// How deep operands may open inside one another.  Parentheses, register
/// numbers and the first parameter of a call keep their target register, so
/// check_target does not bound them; past this depth is error 27 too, long
/// before the compiler's own stack would run out.
inline constexpr int kMaxOperandDepth = 100;

/// Held while one operand (integer, floating-point or logical) is compiled:
/// counts it in operand_depth, error 27 past kMaxOperandDepth.
class OperandDepth {
 public:
  explicit OperandDepth(Compiler& c) : c_(c) {
    if (c_.operand_depth >= kMaxOperandDepth) raise_error(ErrorCode::kExpressionTooComplex);
    ++c_.operand_depth;
  }
  ~OperandDepth() { --c_.operand_depth; }
  OperandDepth(const OperandDepth&) = delete;
  OperandDepth& operator=(const OperandDepth&) = delete;

 private:
  Compiler& c_;
};

/// expr -> int_or_level.  Sets const_known first.  False: the lexer is back
/// at the token where it began (the code emitted so far is not withdrawn).
bool compile_int_expr(Compiler& c, int n);

/// or -> and { ('|' | '^') and }
bool int_or_level(Compiler& c, int n);
/// and -> shift { '&' shift }
bool int_and_level(Compiler& c, int n);
/// shift -> add { ('<<' | '>>') add }
bool int_shift_level(Compiler& c, int n);
/// add -> mul { ('+' | '-') mul }
bool int_add_level(Compiler& c, int n);
/// mul -> unary { ('*' | '/' | '%') unary }; error 72 on a constant divisor 0.
bool int_mul_level(Compiler& c, int n);
/// unary -> [ '-' | '~' ] operand
bool int_unary(Compiler& c, int n);
/// operand -> '(' or ')' | R[ or ] | intrinsic | constant | function | TRUNC | ABS
bool int_operand(Compiler& c, int n);

/// After a register number's tokens: error 6 when it is a constant outside 1..2048.
void check_register_number(const Compiler& c);

/// register_number -> R[ expr ']', at the R[: the register number into dN
/// and the lexer past the "]".  Errors 5 (no expression), 6 (a constant
/// outside 1..2048), 7 (no "]").
void compile_register_number(Compiler& c, int n);

/// register_operand -> (R[ | F[) int_or ']', at the R[ or F[: the register
/// number into dN and the lexer past the "]".  Error 6 for a constant outside
/// 1..2048.  False when no number starts or the "]" is missing.  Afterwards
/// const_known is false: what the register holds is known only at run time.
bool compile_register_operand(Compiler& c, int n);

/// The intrinsic at the current token ($, PORT, TICK, HIGHTICK) into dN; the
/// token is not consumed.
void emit_intrinsic(Compiler& c, int n);

}  // namespace txl::compiler
