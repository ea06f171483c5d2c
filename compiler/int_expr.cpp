// Integer expressions.  Each function reads the grammar level it is named
// after (see int_expr.h); operator levels share one loop, driven by a table
// of the operators' instructions.
#include "compiler/int_expr.h"

#include <cstdint>

#include "common/module_map.h"
#include "compiler/builtins.h"
#include "compiler/diagnostics.h"
#include "compiler/emitter.h"
#include "compiler/float_expr.h"
#include "compiler/instructions.h"
#include "compiler/lexer.h"
#include "compiler/runtime.h"

namespace txl::compiler {

namespace {

constexpr std::int32_t kLowestConstant = -32768;
constexpr std::int32_t kHighestConstant = 65535;
constexpr std::int32_t kLowestRegister = 1;
constexpr std::int32_t kHighestRegister = module_map::kProgramRegisters;

// The compiler's own 32-bit arithmetic wraps instead of overflowing.
std::int32_t wrap(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// One operator of the two-operand levels: left in dN, right in dM (M = N+1).
void emit_operator(Compiler& c, char op, int m, int n) {
  const bool unsigned_ops = c.settings.unsigned_arithmetic;
  switch (op) {
    case '+':
      emitf(c, {encode::add_w(m, n)}, "\tadd.w\td%d,d%d\t;add\n", m, n);
      break;
    case '-':
      emitf(c, {encode::sub_w(m, n)}, "\tsub.w\td%d,d%d\t;subtract\n", m, n);
      break;
    case '*':
      if (unsigned_ops) {
        emitf(c, {encode::mulu(m, n)}, "\tmulu\td%d,d%d\t;multiply\n", m, n);
      } else {
        emitf(c, {encode::muls(m, n)}, "\tmuls\td%d,d%d\t;multiply\n", m, n);
      }
      break;
    case '/':
    case '%':
      // Widen the dividend to 32 bits, divide by the word in dM; the quotient
      // is the low word, the remainder the high word.
      if (unsigned_ops) {
        emitf(c, {encode::andi_l(n), 0x0000, 0xFFFF}, "\tand.l\t#$ffff,d%d\t;sign extend divisor\n", n);
        if (op == '/') {
          emitf(c, {encode::divu(m, n)}, "\tdivu\td%d,d%d;unsigned division\n", m, n);
        } else {
          emitf(c, {encode::divu(m, n)}, "\tdivu\td%d,d%d\t;divide for modulo\n", m, n);
        }
      } else {
        emitf(c, {encode::ext_l(n)}, "\text.l\td%d\t;sign extend divisor\n", n);
        if (op == '/') {
          emitf(c, {encode::divs(m, n)}, "\tdivs\td%d,d%d\t;signed division\n", m, n);
        } else {
          emitf(c, {encode::divs(m, n)}, "\tdivs\td%d,d%d\t;divide for modulo\n", m, n);
        }
      }
      if (op == '%') emitf(c, {encode::swap(n)}, "\tswap\td%d\t;move remainder to lsw\n", n);
      break;
    case '<':
      emitf(c, {encode::lsl_w(m, n)}, "\tlsl.w\td%d,d%d\t;left shift\n", m, n);
      break;
    case '>':
      emitf(c, {encode::lsr_w(m, n)}, "\tlsr.w\td%d,d%d\t;right shift\n", m, n);
      break;
    case '&':
      emitf(c, {encode::and_w(m, n)}, "\tand.w\td%d,d%d\t;bitwise and\n", m, n);
      break;
    case '|':
      emitf(c, {encode::or_w(m, n)}, "\tor.w\td%d,d%d\t;bitwise or\n", m, n);
      break;
    case '^':
      emitf(c, {encode::eor_w(m, n)}, "\teor.w\td%d,d%d\t;bitwise xor\n", m, n);
      break;
    default:
      break;
  }
}

// The running constant of the levels that do not reset const_known.
std::int32_t fold(char op, std::int32_t left, std::int32_t right) {
  const int count = right & 31;
  switch (op) {
    case '+':
      return wrap(std::int64_t{left} + right);
    case '-':
      return wrap(std::int64_t{left} - right);
    case '<':
      return wrap(static_cast<std::int64_t>(static_cast<std::uint32_t>(left) << count));
    case '>':
      return left >> count;
    case '&':
      return left & right;
    case '|':
      return left | right;
    case '^':
      return left ^ right;
    default:
      return left;
  }
}

// The operator character of a token of this level's type ('<' and '>' for
// the shifts), or 0 when the token is not one.
char level_operator(const Compiler& c, TokenType type) {
  if (c.token_type != type) return 0;
  switch (c.token_value) {
    case 60:
      return '<';
    case 62:
      return '>';
    default:
      return static_cast<char>(c.token_value);
  }
}

// level -> higher { op higher }, for the levels without a divisor check.
bool binary_level(Compiler& c, int n, TokenType type, bool (*higher)(Compiler&, int)) {
  check_target(n);
  if (!higher(c, n)) return false;
  std::int32_t value = c.const_value;
  while (const char op = level_operator(c, type)) {
    next_token(c);
    if (!higher(c, n + 1)) return false;
    emit_operator(c, op, n + 1, n);
    value = fold(op, value, c.const_value);
  }
  c.const_value = value;
  return true;
}

}  // namespace

void check_target(int n) {
  if (n > kMaxDataRegister) raise_error(ErrorCode::kExpressionTooComplex);
}

void check_register_number(const Compiler& c) {
  if (c.const_known && (c.const_value < kLowestRegister || c.const_value > kHighestRegister))
    raise_error(ErrorCode::kRegisterNumberOutOfRange);
}

void compile_register_number(Compiler& c, int n) {
  next_token(c);
  if (!compile_int_expr(c, n)) raise_error(ErrorCode::kRegisterNumberExpected);
  check_register_number(c);
  expect(c, TokenType::RBRACKET, ErrorCode::kRightBracketMissing);
}

bool compile_register_operand(Compiler& c, int n) {
  c.const_known = true;
  next_token(c);
  if (!int_or_level(c, n)) return false;
  check_register_number(c);
  c.const_known = false;
  if (c.token_type != TokenType::RBRACKET) return false;
  next_token(c);
  return true;
}

bool compile_int_expr(Compiler& c, int n) {
  c.const_known = true;
  const LexerMark start = mark_token(c);
  if (int_or_level(c, n)) return true;
  rewind_to(c, start);
  return false;
}

bool int_or_level(Compiler& c, int n) { return binary_level(c, n, TokenType::OROP, int_and_level); }
bool int_and_level(Compiler& c, int n) { return binary_level(c, n, TokenType::ANDOP, int_shift_level); }
bool int_shift_level(Compiler& c, int n) { return binary_level(c, n, TokenType::SHFOP, int_add_level); }
bool int_add_level(Compiler& c, int n) { return binary_level(c, n, TokenType::ADDOP, int_mul_level); }

bool int_mul_level(Compiler& c, int n) {
  check_target(n);
  if (!int_unary(c, n)) return false;
  std::int32_t value = c.const_value;
  while (c.token_type == TokenType::MULOP) {
    const char op = static_cast<char>(c.token_value);
    next_token(c);
    // Whether the right operand alone is constant decides the divisor check.
    const bool left_known = c.const_known;
    c.const_known = true;
    if (!int_unary(c, n + 1)) return false;
    const bool right_known = c.const_known;
    const std::int32_t right = c.const_value;
    if (right_known && op != '*' && right == 0) raise_error(ErrorCode::kDivisionByZero);
    c.const_known = left_known && right_known;
    emit_operator(c, op, n + 1, n);
    if (op == '*') {
      value = wrap(std::int64_t{value} * right);
    } else if (c.const_known) {
      value = op == '/' ? wrap(std::int64_t{value} / right) : wrap(std::int64_t{value} % right);
    }
  }
  c.const_value = value;
  return true;
}

bool int_unary(Compiler& c, int n) {
  check_target(n);
  const bool negate = c.token_type == TokenType::ADDOP && c.token_value == '-';
  const bool complement = c.token_type == TokenType::UNOP;
  if (!negate && !complement) return int_operand(c, n);
  next_token(c);
  if (!int_operand(c, n)) return false;
  if (negate) {
    emitf(c, {encode::neg_w(n)}, "\tneg.w\td%d\t;unary negation\n", n);
    c.const_value = wrap(-std::int64_t{c.const_value});
  } else {
    emitf(c, {encode::not_w(n)}, "\tnot.w\td%d\t;unary complement\n", n);
    c.const_value = ~c.const_value;
  }
  return true;
}

bool int_operand(Compiler& c, int n) {
  check_target(n);
  const OperandDepth depth(c);
  switch (c.token_type) {
    case TokenType::LPAREN:
      next_token(c);
      if (!int_or_level(c, n) || c.token_type != TokenType::RPAREN) return false;
      next_token(c);
      return true;
    case TokenType::RSUB:
      if (!compile_register_operand(c, n)) return false;
      emit_register_read(c, n);
      return true;
    case TokenType::INTRINSIC:
      c.const_known = false;
      emit_intrinsic(c, n);
      next_token(c);
      return true;
    case TokenType::CONST: {
      const std::int32_t value = c.token_value;
      if (value > kHighestConstant || value < kLowestConstant) raise_error(ErrorCode::kConstantOutOfRange);
      emit_load_constant(c, value, n);
      c.const_value = value;
      next_token(c);
      return true;
    }
    case TokenType::MFUNC:
      return compile_builtin_call(c, n);
    case TokenType::FIX:
      compile_trunc(c, n);
      return true;
    case TokenType::IABS:
      compile_abs(c, n);
      return true;
    default:
      return false;
  }
}

void emit_intrinsic(Compiler& c, int n) {
  using runtime::kChanl;
  using runtime::kTimer;
  switch (c.token_value) {
    case '$':
      emitf(c, {encode::move_l_areg(0, n)}, "\tmove.l\ta0,d%d\t;load output cursor\n", n);
      emitf(c, {encode::sub_l_areg(2, n)}, "\tsub.l\ta2,d%d\t;compute index\n", n);
      emitf(c, {encode::addq_w(1, n)}, "\taddq.w\t#1,d%d\t;index is 1 based\n", n);
      break;
    case 'P':
      emit_moveq(c, 0, n, "zero MSB");
      emitf(c, {encode::move_b_from_a5(n), kChanl.offset}, "\tmove.b\tCHANL(a5),d%d\t;load port number\n", n);
      break;
    case 'T':
      emitf(c, {encode::move_l_from_a5(n), kTimer.offset}, "\tmove.l\tTIMER(a5),d%d\t;load 100 Hz tick\n", n);
      break;
    case 'H':
      emitf(c, {encode::move_w_from_a5(n), kTimer.offset},
            "\tmove.w\tTIMER(a5),d%d\t;load MSW of 100 Hz tick\n", n);
      break;
    default:
      break;
  }
}

}  // namespace txl::compiler
