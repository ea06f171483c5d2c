// Assignments.  The register number is compiled into d0 first; RSET then
// writes d0 into the register whose 0-based number is in d1, so each form
// ends with the number made 0-based and exchanged with the value.
#include "compiler/assign.h"

#include <cstdint>

#include "compiler/diagnostics.h"
#include "compiler/emitter.h"
#include "compiler/float_expr.h"
#include "compiler/instructions.h"
#include "compiler/int_expr.h"
#include "compiler/lexer.h"
#include "compiler/logical_expr.h"
#include "compiler/runtime.h"
#include "compiler/string_assign.h"

namespace txl::compiler {

namespace {

void verbose(Compiler& c, const char* text) {
  if (c.settings.verbose) outf(c, "%s", text);
}

// The register number after R[ or F[ into d0, up to and past the ']'.
void compile_target_register(Compiler& c) {
  next_token(c);
  if (!compile_int_expr(c, 0)) raise_error(ErrorCode::kRegisterNumberExpected);
  if (c.token_type != TokenType::RBRACKET) raise_error(ErrorCode::kRightBracketMissing);
  check_register_number(c);
  next_token(c);
}

void emit_zero_base(Compiler& c, const char* comment) {
  if (comment == nullptr) {
    emitf(c, {encode::subq_w(1, 0)}, "\tsubq.w\t#1,d0\n");
  } else {
    emitf(c, {encode::subq_w(1, 0)}, "\tsubq.w\t#1,d0\t;%s\n", comment);
  }
}

// The register's current contents into d1, with the number kept in d0.
void emit_read_into_d1(Compiler& c) {
  emit_push(c, 0, "push register number");
  emit_jsr(c, runtime::kRsub, "get register value");
  emit_pop(c, 1, "retrieve reg contents");
}

// The value of the condition in dN, tested: error 52 without one.
void compile_bit_value(Compiler& c, int n) {
  expect(c, TokenType::EQUAL, ErrorCode::kEqualExpected);
  if (!compile_logical_expr(c, n)) raise_error(ErrorCode::kLogicalExpressionRequired);
  emit_test_result(c, n);
}

// The two ways out of a bit assignment's set-or-clear code: the label after
// it, and the branch from the set code over the clear code.
struct BitChoice {
  unsigned end_label;
  ShortBranch skip;
};

// R[n].b = cond with the bit a constant 1..16.
BitChoice compile_static_bit(Compiler& c) {
  verbose(c, "     STATIC\n");
  const std::int32_t bit = c.token_value;
  if (bit < 1 || bit > 16) raise_error(ErrorCode::kBitNumberOutOfRange);
  next_token(c);
  emit_read_into_d1(c);
  compile_bit_value(c, 2);
  const unsigned a = take_local_labels(c, 2);
  const std::uint32_t mask = 1u << (bit - 1);
  const ShortBranch is_false = emit_short_branch(c, encode::kBeq, "\tbeq.b\tL%05u\t;expr is false\n", a);
  emitf(c, {encode::or_w_imm(1), static_cast<std::uint16_t>(mask)}, "\tor.w\t#%u,d1\t;set bit %d\n", mask,
        bit);
  const ShortBranch skip = emit_short_branch(c, encode::kBra, "\tbra.b\tL%05u\t;skip clear code\n", a + 1);
  place_label(c, a, {is_false});
  emitf(c, {encode::and_w_imm(1), static_cast<std::uint16_t>(~mask)}, "\tand.w\t#%u,d1\t;clear bit %d\n",
        ~mask, bit);
  return {a + 1, skip};
}

// R[n].(expr) = cond: the bit number checked at run time.
BitChoice compile_dynamic_bit(Compiler& c) {
  verbose(c, "     DYNAMIC\n");
  next_token(c);
  if (!int_or_level(c, 2)) raise_error(ErrorCode::kRegisterNumberExpected);
  expect(c, TokenType::RPAREN, ErrorCode::kDynamicBitParenthesisMissing);
  emit_bit_number_check(c, 2);
  emit_read_into_d1(c);
  compile_bit_value(c, 3);
  const unsigned a = take_local_labels(c, 2);
  const ShortBranch is_false = emit_short_branch(c, encode::kBeq, "\tbeq.b\tL%05u\t;expr is false\n", a);
  emitf(c, {encode::bit_dyn(encode::BitOp::kSet, 2, 1)}, "\tbset\td2,d1\t;set bit\n");
  const ShortBranch skip = emit_short_branch(c, encode::kBra, "\tbra.b\tL%05u\t;skip clear code\n", a + 1);
  place_label(c, a, {is_false});
  emitf(c, {encode::bit_dyn(encode::BitOp::kClear, 2, 1)}, "\tbclr\td2,d1\t;clear bit\n");
  return {a + 1, skip};
}

// At the token after the dot of R[n].
void compile_bit_assignment(Compiler& c) {
  verbose(c, "  BIT ASSIGNMENT\n");
  next_token(c);
  BitChoice choice{};
  if (c.token_type == TokenType::CONST) {
    choice = compile_static_bit(c);
  } else if (c.token_type == TokenType::LPAREN) {
    choice = compile_dynamic_bit(c);
  } else {
    raise_error(ErrorCode::kBitSelectorIncomplete);
  }
  place_label(c, choice.end_label, {choice.skip});
  emit_zero_base(c, nullptr);
  emit_store_register(c, nullptr);
}

void compile_integer_assignment(Compiler& c) {
  verbose(c, "INTEGER ASSIGNMENT\n");
  compile_target_register(c);
  if (c.token_type == TokenType::DOT) {
    compile_bit_assignment(c);
    return;
  }
  expect(c, TokenType::EQUAL, ErrorCode::kEqualExpected);
  emit_zero_base(c, "reg number 1 based");
  if (c.token_type == TokenType::QUOTE || c.token_type == TokenType::GFUNC) {
    compile_string_assignment(c);
    return;
  }
  verbose(c, "  WORD ASSIGNMENT\n");
  if (!compile_int_expr(c, 1)) raise_error(ErrorCode::kAssignmentExpressionExpected);
  emit_store_register(c, nullptr);
}

void compile_float_assignment(Compiler& c) {
  verbose(c, "FLOAT ASSIGNMENT\n");
  compile_target_register(c);
  expect(c, TokenType::EQUAL, ErrorCode::kEqualExpected);
  emit_zero_base(c, "reg number 1 based");
  if (!compile_float_expr(c, 1)) raise_error(ErrorCode::kFloatAssignmentExpressionExpected);
  emit_store_register(c, "write low word from LSW");
  emitf(c, {encode::addq_w(1, 1)}, "\taddq.w\t#1,d1\t;increment register number\n");
  emitf(c, {encode::swap(0)}, "\tswap\td0\t;access high word of result\n");
  emit_jsr(c, runtime::kRset, "write high word");
}

}  // namespace

void compile_assignment(Compiler& c) {
  if (c.token_type == TokenType::FSUB) {
    compile_float_assignment(c);
  } else {
    compile_integer_assignment(c);
  }
}

}  // namespace txl::compiler
