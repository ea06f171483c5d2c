// Logical expressions.
//
//   or      -> and { (OR | XOR) and }
//   and     -> not { AND not }
//   not     -> [NOT] factor
//   factor  -> CHANGED(...) | EXPIRED(...) | primary
//   primary -> '(' or ')' | TRUE.. | CTS | R[n].bit | float_cmp | int_cmp
//
// A primary that starts with '(' or 'R[' is ambiguous: "(R[1] > 2)" is a
// nested logical expression but "(R[1]+1) > 2" an integer comparison, and
// "R[1].3" a bit test but "R[1] > 3" a comparison.  Such readings are tried
// and, when they fail, withdrawn: the lexer goes back to the saved token and
// code_position to the saved position, so the next reading overwrites their
// words.  Their listing lines and local label numbers stay used.
#include "compiler/logical_expr.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "compiler/builtins.h"
#include "compiler/diagnostics.h"
#include "compiler/emitter.h"
#include "compiler/float_expr.h"
#include "compiler/instructions.h"
#include "compiler/int_expr.h"
#include "compiler/lexer.h"
#include "compiler/runtime.h"

namespace txl::compiler {

namespace {

// The lexer position and code_position of a reading that may be withdrawn.
struct Attempt {
  LexerMark token;
  std::uint32_t code_position;
};

Attempt begin_attempt(const Compiler& c) { return {mark_token(c), c.code_position}; }

void withdraw(Compiler& c, const Attempt& a) {
  rewind_to(c, a.token);
  c.code_position = a.code_position;
}

struct Comparison {
  std::int32_t token_value;  // RELOP value, or '=' for EQUAL
  const char* mnemonic;
  int condition;
};

constexpr Comparison kComparisons[] = {
    {1, "bne", encode::kBne}, {2, "ble", encode::kBle}, {3, "bge", encode::kBge},
    {4, "blt", encode::kBlt}, {5, "bgt", encode::kBgt}, {'=', "beq", encode::kBeq},
};

bool is_comparison(const Compiler& c) {
  return c.token_type == TokenType::RELOP || c.token_type == TokenType::EQUAL;
}

// The condition codes of the comparison made into 0 or 1 in dN; signed
// branches whether or not -U is given.
void emit_comparison_result(Compiler& c, std::int32_t relation, int n) {
  const unsigned label = take_local_labels(c, 2);
  const Comparison* cmp = std::ranges::find(kComparisons, relation, &Comparison::token_value);
  if (cmp == std::end(kComparisons)) raise_error(ErrorCode::kInternalCheckFailed);
  const ShortBranch is_true = emit_short_branch(c, cmp->condition, "\t%s.b\tL%05u\n", cmp->mnemonic, label);
  emit_moveq(c, 0, n, "false");
  const ShortBranch skip = emit_short_branch(c, encode::kBra, "\tbra.b\tL%05u\n", label + 1);
  place_label(c, label, {is_true});
  emit_moveq(c, 1, n, "true");
  place_label(c, label + 1, {skip});
}

// int_cmp -> int_or relop int_or
bool integer_comparison(Compiler& c, int n) {
  if (!int_or_level(c, n) || !is_comparison(c)) return false;
  const std::int32_t relation = c.token_value;
  next_token(c);
  if (!int_or_level(c, n + 1)) return false;
  emitf(c, {encode::cmp_w(n + 1, n)}, "\tcmp.w\td%d,d%d\n", n + 1, n);
  emit_comparison_result(c, relation, n);
  return true;
}

// float_cmp -> float_add relop float_add, in a frame of its own.
void float_comparison(Compiler& c, int n) {
  emit_float_frame_open(c);
  if (!float_add_level(c, n, 0)) raise_error(ErrorCode::kFloatComparisonSyntax);
  if (!is_comparison(c)) raise_error(ErrorCode::kComparisonOperatorMissing);
  const std::int32_t relation = c.token_value;
  next_token(c);
  if (!float_add_level(c, n, 1)) raise_error(ErrorCode::kFloatExpressionExpected);
  emit_float_compare(c);
  emit_float_frame_close(c);
  emit_comparison_result(c, relation, n);
}

// bit -> '.' constant | '.' '(' int_or ')', after R[n] with the register
// number in dN and the current token after the dot.
bool bit_test(Compiler& c, int n) {
  if (c.token_type == TokenType::CONST) {
    int bit = c.token_value;
    next_token(c);
    if (bit < 1 || bit > 16) raise_error(ErrorCode::kBitNumberOutOfRange);
    emit_register_read(c, n);
    if (bit >= 10) {
      emitf(c, {encode::lsr_w_imm(8, n)}, "\tlsr.w\t#8,d%d\t;put bit %d in bit %d\n", n, bit, bit - 8);
      bit -= 8;
    }
    if (bit > 1) {
      emitf(c, {encode::lsr_w_imm(bit - 1, n)}, "\tlsr.w\t#%d,d%d\t;put bit %d in lsb\n", bit - 1, n, bit);
    }
    return true;
  }
  expect(c, TokenType::LPAREN, ErrorCode::kBitSelectorIncomplete);
  const int m = n + 1;
  if (!int_or_level(c, m) || c.token_type != TokenType::RPAREN) return false;
  next_token(c);
  emit_register_read(c, n);
  emit_bit_number_check(c, m);
  emitf(c, {encode::lsr_w(m, n)}, "\tlsr.w\td%d,d%d\t;put bit d%d in lsb\n", m, n, m);
  return true;
}

bool starts_float_operand(const Compiler& c) {
  switch (c.token_type) {
    case TokenType::FSUB:
    case TokenType::FCONST:
    case TokenType::FFUNC:
    case TokenType::FLOAT:
      return true;
    default:
      return false;
  }
}

bool logical_or_level(Compiler& c, int n);

bool logical_primary(Compiler& c, int n) {
  const OperandDepth depth(c);
  if (c.token_type == TokenType::LPAREN) {
    const Attempt nested = begin_attempt(c);
    next_token(c);
    if (logical_or_level(c, n)) {
      if (c.token_type != TokenType::RPAREN) return false;
      next_token(c);
      return true;
    }
    withdraw(c, nested);
  }
  switch (c.token_type) {
    case TokenType::LCONST:
      emit_moveq(c, c.token_value & 1, n, "load constant");
      next_token(c);
      return true;
    case TokenType::LINTRINSIC:
      emitf(c, {encode::subq_l_sp(2)}, "\tsubq.l\t#2,sp\t;space for result\n");
      emit_jsr(c, runtime::kChkCts, "query CTS pin");
      emitf(c, {encode::pop_w(n)}, "\tmove.w\t(sp)+,d%d\t;retrieve func result\n", n);
      next_token(c);
      return true;
    case TokenType::RSUB: {
      const Attempt reference = begin_attempt(c);
      if (!compile_register_operand(c, n)) return false;
      if (c.token_type == TokenType::DOT) {
        next_token(c);
        return bit_test(c, n);
      }
      withdraw(c, reference);
      break;
    }
    default:
      break;
  }
  if (starts_float_operand(c)) {
    float_comparison(c, n);
    return true;
  }
  return integer_comparison(c, n);
}

bool logical_factor(Compiler& c, int n) {
  if (c.token_type == TokenType::LFUNC) return compile_builtin_call(c, n);
  return logical_primary(c, n);
}

bool logical_not_level(Compiler& c, int n) {
  check_target(n);
  if (c.token_type != TokenType::LOGNOT) return logical_factor(c, n);
  next_token(c);
  if (!logical_factor(c, n)) return false;
  emitf(c, {encode::eori_w(n), 0x0001}, "\teor.w\t#1,d%d\t;not\n", n);
  return true;
}

bool logical_and_level(Compiler& c, int n) {
  check_target(n);
  if (!logical_not_level(c, n)) return false;
  while (c.token_type == TokenType::LOGOP && c.token_value == '&') {
    next_token(c);
    if (!logical_not_level(c, n + 1)) return false;
    emitf(c, {encode::and_w(n + 1, n)}, "\tand.w\td%d,d%d\t;logical and\n", n + 1, n);
  }
  return true;
}

bool logical_or_level(Compiler& c, int n) {
  check_target(n);
  if (!logical_and_level(c, n)) return false;
  while (c.token_type == TokenType::LOGOP && c.token_value != '&') {
    const bool exclusive = c.token_value == '^';
    next_token(c);
    if (!logical_and_level(c, n + 1)) return false;
    if (exclusive) {
      emitf(c, {encode::eor_w(n + 1, n)}, "\teor.w\td%d,d%d\t;logical exclusive or\n", n + 1, n);
    } else {
      emitf(c, {encode::or_w(n + 1, n)}, "\tor.w\td%d,d%d\t;logical inclusive or\n", n + 1, n);
    }
  }
  return true;
}

}  // namespace

bool compile_logical_expr(Compiler& c, int n) {
  c.const_known = true;
  const LexerMark start = mark_token(c);
  if (logical_or_level(c, n)) return true;
  rewind_to(c, start);
  return false;
}

}  // namespace txl::compiler
