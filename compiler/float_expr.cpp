// Floating-point expressions.  The grammar mirrors the integer one with
// fewer levels: add -> mul { (+|-) mul }, mul -> unary { (*|/) unary },
// unary -> [-] operand.
#include "compiler/float_expr.h"

#include <bit>
#include <cstdint>

#include "compiler/diagnostics.h"
#include "compiler/emitter.h"
#include "compiler/instructions.h"
#include "compiler/int_expr.h"
#include "compiler/lexer.h"
#include "compiler/runtime.h"

namespace txl::compiler {

namespace {

// The high bytes of the emulator's operation words.
constexpr std::uint16_t kOpCompare = 0x0600;
constexpr std::uint16_t kOpAdd = 0x1600;
constexpr std::uint16_t kOpDivide = 0x2600;
constexpr std::uint16_t kOpMultiply = 0x3600;
constexpr std::uint16_t kOpSubtract = 0x4600;
constexpr std::uint16_t kOpToWord = 0x6200;
constexpr std::uint16_t kOpFromWord = 0x6280;  // bit 7: a data register is the source
constexpr std::uint16_t kOpLoadConstant = 0x6700;
constexpr std::uint16_t kOpNegate = 0x7600;

std::uint16_t operands(int source, int destination) {
  return static_cast<std::uint16_t>(source * 16 + destination);
}

void check_targets(int n, int b) {
  check_target(n);
  check_target(b);
}

// The integer word in dN converted into fpB.
void emit_from_word(Compiler& c, int n, int b) {
  emit_float_op(c, kOpFromWord | operands(n, b), "fmove.w d%d,fp%d", n, b);
}

// F[n] into fpB: both register numbers pushed, then each RSUB result moved
// straight into the frame.
void emit_float_register_read(Compiler& c, int n, int b) {
  emit_push(c, n, "push low register number");
  emitf(c, {encode::addq_w(1, n)}, "\taddq.w\t#1,d%d\t;increment register number\n", n);
  emit_push(c, n, "push high register number");
  const int high = 4 * b + 4;
  const int low = 4 * b + 2;
  emit_jsr(c, runtime::kRsub, "get high register value");
  emitf(c, {encode::pop_w_to_disp(encode::kA6), static_cast<std::uint16_t>(-high)},
        "\tmove.w\t(sp)+,-%d(a6)\t;retrieve high reg to fp%d MSW\n", high, b);
  emit_jsr(c, runtime::kRsub, "get low register value");
  emitf(c, {encode::pop_w_to_disp(encode::kA6), static_cast<std::uint16_t>(-low)},
        "\tmove.w\t(sp)+,-%d(a6)\t;retrieve low reg to fp%d LSW\n", low, b);
}

bool float_operand(Compiler& c, int n, int b) {
  check_targets(n, b);
  const OperandDepth depth(c);
  switch (c.token_type) {
    case TokenType::LPAREN:
      next_token(c);
      if (!float_add_level(c, n, b) || c.token_type != TokenType::RPAREN) return false;
      next_token(c);
      return true;
    case TokenType::INTRINSIC:
      c.const_known = false;
      emit_intrinsic(c, n);
      next_token(c);
      emit_from_word(c, n, b);
      return true;
    case TokenType::CONST:
      raise_error(ErrorCode::kIntegerConstantInFloat);
    case TokenType::FCONST: {
      const float value = c.token_float;
      const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
      emit_float_op(c, static_cast<std::uint16_t>(kOpLoadConstant + b), "fmove.s #%e,fp%d",
                    static_cast<double>(value), b);
      emitf(c, {static_cast<std::uint16_t>(bits >> 16), static_cast<std::uint16_t>(bits & 0xFFFF)},
            "\t.long\t$%08lX\t;%e\n", static_cast<unsigned long>(bits), static_cast<double>(value));
      c.float_fold_value = value;
      next_token(c);
      return true;
    }
    case TokenType::FSUB:
      if (!compile_register_operand(c, n)) return false;
      emit_float_register_read(c, n, b);
      return true;
    case TokenType::FLOAT:
      next_token(c);
      expect(c, TokenType::LPAREN, ErrorCode::kLeftParenthesisExpected);
      if (!int_or_level(c, n)) raise_error(ErrorCode::kParameterExpected);
      emit_from_word(c, n, b);
      expect(c, TokenType::RPAREN, ErrorCode::kRightParenthesisExpected);
      c.const_known = false;
      return true;
    default:
      // The float function names (SIN ... POW) have no code: they end the
      // expression like any other token that starts no operand.
      return false;
  }
}

bool float_unary(Compiler& c, int n, int b) {
  check_targets(n, b);
  if (c.token_type != TokenType::ADDOP || c.token_value != '-') return float_operand(c, n, b);
  next_token(c);
  if (!float_operand(c, n, b)) return false;
  c.float_fold_value = -c.float_fold_value;
  emit_float_op(c, kOpNegate | operands(b, b), "fneg fp%d", b);
  return true;
}

bool float_mul_level(Compiler& c, int n, int b) {
  check_targets(n, b);
  if (!float_unary(c, n, b)) return false;
  float value = c.float_fold_value;
  while (c.token_type == TokenType::MULOP) {
    const char op = static_cast<char>(c.token_value);
    if (op == '%') raise_error(ErrorCode::kIllegalFloatOperator);
    next_token(c);
    const bool left_known = c.const_known;
    c.const_known = true;
    if (!float_unary(c, n, b + 1)) return false;
    const bool right_known = c.const_known;
    if (right_known && op == '/' && c.float_fold_value == 0.0f) raise_error(ErrorCode::kDivisionByZero);
    c.const_known = left_known && right_known;
    if (c.const_known) value = op == '*' ? value * c.float_fold_value : value / c.float_fold_value;
    if (op == '*') {
      emit_float_op(c, kOpMultiply | operands(b + 1, b), "fmul fp%d *= fp%d", b, b + 1);
    } else {
      emit_float_op(c, kOpDivide | operands(b + 1, b), "fdiv fp%d /= fp%d", b, b + 1);
    }
  }
  c.float_fold_value = value;
  return true;
}

bool is_integer_only_operator(const Compiler& c) {
  switch (c.token_type) {
    case TokenType::ANDOP:
    case TokenType::OROP:
    case TokenType::SHFOP:
    case TokenType::UNOP:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool float_add_level(Compiler& c, int n, int b) {
  check_targets(n, b);
  if (!float_mul_level(c, n, b)) return false;
  float value = c.float_fold_value;
  while (c.token_type == TokenType::ADDOP) {
    const char op = static_cast<char>(c.token_value);
    next_token(c);
    if (!float_mul_level(c, n, b + 1)) return false;
    if (c.const_known) value = op == '+' ? value + c.float_fold_value : value - c.float_fold_value;
    if (op == '+') {
      emit_float_op(c, kOpAdd | operands(b + 1, b), "fadd fp%d += fp%d", b, b + 1);
    } else {
      emit_float_op(c, kOpSubtract | operands(b + 1, b), "fsub fp%d -= fp%d", b, b + 1);
    }
  }
  c.float_fold_value = value;
  return true;
}

bool compile_float_expr(Compiler& c, int n) {
  c.const_known = true;
  const LexerMark start = mark_token(c);
  const std::uint32_t start_position = c.code_position;
  emit_float_frame_open(c);
  const bool ok = float_add_level(c, n, 0);
  if (ok) {
    emitf(c, {encode::move_l_from_disp(encode::kA6, n), 0xFFFC}, "\tmove.l\t-4(a6),d%d\t;move fp0 to d%d\n",
          n, n);
    emit_float_frame_close(c);
  }
  if (is_integer_only_operator(c)) raise_error(ErrorCode::kIllegalFloatOperator);
  if (!ok) {
    rewind_to(c, start);
    c.code_position = start_position;
  }
  return ok;
}

void compile_trunc(Compiler& c, int n) {
  next_token(c);
  expect(c, TokenType::LPAREN, ErrorCode::kLeftParenthesisExpected);
  emit_float_frame_open(c);
  if (!float_add_level(c, n, 0)) raise_error(ErrorCode::kFloatExpressionExpected);
  emit_float_op(c, static_cast<std::uint16_t>(kOpToWord + n), "fmove.w fp0,d%d", n);
  emit_float_frame_close(c);
  expect(c, TokenType::RPAREN, ErrorCode::kRightParenthesisExpected);
  c.const_known = false;
}

void emit_float_compare(Compiler& c) { emit_float_op(c, kOpCompare | operands(1, 0), "fcmp fp1,fp0"); }

}  // namespace txl::compiler
