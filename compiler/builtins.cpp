// Built-in function calls.  Parameters are pushed in source order; the
// function leaves its result in the slot of the last parameter, and the
// caller takes it and removes the parameters.
#include "compiler/builtins.h"

#include <cstdint>
#include <string>

#include "compiler/diagnostics.h"
#include "compiler/emitter.h"
#include "compiler/instructions.h"
#include "compiler/int_expr.h"
#include "compiler/lexer.h"
#include "compiler/runtime.h"

namespace txl::compiler {

namespace {

static_assert(builtin_param_counts.size() == runtime::kFunctionNames.size());

void emit_function_call(Compiler& c, int function) {
  const std::string symbol = "MFUNC+6*" + std::to_string(function);
  const std::string comment =
      "call " + std::string(runtime::kFunctionNames[static_cast<std::size_t>(function)]);
  emit_jsr(c, runtime::Entry{symbol, runtime::mfunc_entry(function)}, comment);
}

// The result word in dN and the parameters off the stack.
void emit_take_result(Compiler& c, int n, int count) {
  if (count == 1) {
    emit_pop(c, n, "pop func result");
    return;
  }
  emitf(c, {encode::move_w_from_sp(n)}, "\tmove.w\t(sp),d%d\t;retrieve func result\n", n);
  if (count != 0) {
    emitf(c, {encode::addq_l_sp(2 * count)}, "\taddq.l\t#%d,SP\t;unstack params\n", 2 * count);
  }
}

// The mask of CHANGED(R[n] ...) pushed after the register number.
void compile_mask_parameter(Compiler& c, int n) {
  const ChangeMask mask = compile_change_mask(c, n, n, n + 1);
  switch (mask.form) {
    case ChangeMaskForm::kAll:
      emit_push_immediate(c, -1, 0xFFFF, "default mask");
      break;
    case ChangeMaskForm::kConstant:
      emitf(c, {encode::kPushImmediate, static_cast<std::uint16_t>(mask.constant)},
            "\tmove.w\t#%u,-(sp)\t;constant mask\n", mask.constant);
      break;
    case ChangeMaskForm::kExpression:
      emit_push(c, n, "push mask");
      break;
    case ChangeMaskForm::kBitNumber:
      emit_bit_number_check(c, n);
      emit_moveq(c, 1, n + 1, "init mask");
      emitf(c, {encode::lsl_w(n, n + 1)}, "\tlsl.w\td%d,d%d\t;shift mask\n", n, n + 1);
      emit_push(c, n + 1, "push mask");
      break;
  }
}

}  // namespace

ChangeMask compile_change_mask(Compiler& c, int expression, int bit, int mask) {
  if (c.token_type == TokenType::ANDOP) {
    next_token(c);
    if (!compile_int_expr(c, expression)) raise_error(ErrorCode::kRegisterNumberExpected);
    return {ChangeMaskForm::kExpression, 0};
  }
  if (c.token_type != TokenType::DOT) return {ChangeMaskForm::kAll, 0};
  next_token(c);
  if (c.token_type == TokenType::CONST) {
    const std::int32_t number = c.token_value;
    if (number < 1 || number > 16) raise_error(ErrorCode::kBitNumberOutOfRange);
    next_token(c);
    return {ChangeMaskForm::kConstant, 1u << (number - 1)};
  }
  if (c.token_type != TokenType::LPAREN) raise_error(ErrorCode::kBitSelectorIncomplete);
  check_target(mask);
  next_token(c);
  if (!compile_int_expr(c, bit)) raise_error(ErrorCode::kBitNumberExpressionExpected);
  expect(c, TokenType::RPAREN, ErrorCode::kDynamicBitParenthesisMissing);
  return {ChangeMaskForm::kBitNumber, 0};
}

void compile_param_list(Compiler& c, int n, int count, bool push) {
  for (int i = 1; i <= count; ++i) {
    const int target = n + i - 1;
    if (!compile_int_expr(c, target)) raise_error(ErrorCode::kParameterExpected);
    if (i < count && c.token_type != TokenType::COMMA) raise_error(ErrorCode::kCommaExpected);
    if (i == count && c.token_type != TokenType::RPAREN) raise_error(ErrorCode::kRightParenthesisExpected);
    next_token(c);
    if (push) emitf(c, {encode::push_w(target)}, "\tmove.w\td%d,-(sp)\t;push param %d\n", target, i);
  }
}

bool compile_builtin_call(Compiler& c, int n) {
  check_target(n);
  c.const_known = false;
  const int function = c.token_value;
  next_token(c);
  expect(c, TokenType::LPAREN, ErrorCode::kLeftParenthesisExpected);
  const int count = builtin_param_counts[static_cast<std::size_t>(function)];
  if (count != kRegisterAndMask) {
    compile_param_list(c, n, count, true);
    emit_function_call(c, function);
    emit_take_result(c, n, count);
  } else {
    if (c.token_type != TokenType::RSUB) raise_error(ErrorCode::kRegisterParameterExpected);
    if (!compile_register_operand(c, n)) return false;
    emit_push(c, n, "push register number");
    compile_mask_parameter(c, n);
    expect(c, TokenType::RPAREN, ErrorCode::kRightParenthesisExpected);
    emit_function_call(c, function);
    emit_take_result(c, n, 2);
  }
  c.const_known = false;
  return true;
}

void compile_abs(Compiler& c, int n) {
  check_target(n);
  c.const_known = false;
  next_token(c);
  expect(c, TokenType::LPAREN, ErrorCode::kLeftParenthesisExpected);
  compile_param_list(c, n, 1, false);
  const unsigned label = take_local_labels(c, 1);
  emitf(c, {encode::tst_w(n)}, "\ttst.w\td%d\t;test sign\n", n);
  const ShortBranch positive =
      emit_short_branch(c, encode::kBpl, "\tbpl.b\tL%05u\t;already positive\n", label);
  emitf(c, {encode::neg_w(n)}, "\tneg.w\td%d\t;absolute value\n", n);
  place_label(c, label, {positive});
  c.const_known = false;
}

}  // namespace txl::compiler
