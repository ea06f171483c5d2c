// Module settings.  A port parameter is set by calling its firmware entry
// SET+6*n with the value in d0; the value must be a constant in the
// parameter's range.  Bit operations read the register, change the bit and
// write it back.
#include "compiler/settings.h"

#include <array>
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

// The SET keyword values (the parameter numbers of SET+6*n).
constexpr int kParamStop = 4;
constexpr int kParamLight = 9;
constexpr int kParamTimer = 10;

static_assert(runtime::kSetParameters[kParamStop].name == "STOP" &&
              runtime::kSetParameters[kParamLight].name == "LIGHT" &&
              kParamLight + 1 == static_cast<int>(runtime::kSetParameters.size()));

void begin_statement(Compiler& c, const char* verbose_name) {
  if (c.settings.verbose) outf(c, "Statement: %s\n", verbose_name);
  next_token(c);
}

// SET+6*n as the listing names it.
void emit_set_call(Compiler& c, int parameter, const char* comment) {
  const std::string symbol = "SET+6*" + std::to_string(parameter);
  emit_jsr(c, runtime::Entry{symbol, runtime::set_entry(parameter)}, comment == nullptr ? "" : comment);
}

// The parameter at the current token (STOP counts as the stop bits), or -1.
int parameter_at(const Compiler& c) {
  if (c.token_type == TokenType::SET) return c.token_value;
  if (c.token_type == TokenType::STMT && c.token_value == kStop) return kParamStop;
  return -1;
}

// SET TIMER R[n] time: R[n] = the timer count plus the time, a deadline.
void compile_set_timer(Compiler& c) {
  expect(c, TokenType::RSUB, ErrorCode::kRegisterReferenceExpected);
  if (!compile_int_expr(c, 0)) raise_error(ErrorCode::kRegisterNumberExpected);
  expect(c, TokenType::RBRACKET, ErrorCode::kRightBracketMissing);
  if (!compile_int_expr(c, 1)) raise_error(ErrorCode::kTimerValueExpected);
  emitf(c, {encode::add_w_from_a5(1), static_cast<std::uint16_t>(runtime::kTimer.offset + 2)},
        "\tadd.w\tTIMER+2(a5),d1\t;set timer\n");
  emitf(c, {encode::kExgD0D1}, "\texg\td0,d1\n");
  emitf(c, {encode::subq_w(1, 1)}, "\tsubq.w\t#1,d1\t;register number 1 based\n");
  emit_jsr(c, runtime::kRset);
}

// One parameter and its constant value.
void compile_parameter(Compiler& c, int parameter) {
  std::int32_t value = 0;
  if (c.token_type == TokenType::ON) {
    value = 1;
  } else if (c.token_type == TokenType::CONST || c.token_type == TokenType::LCONST) {
    value = c.token_value;
  } else {
    raise_error(ErrorCode::kSetConstantExpected);
  }
  if (parameter > kParamLight) raise_error(ErrorCode::kInternalCheckFailed);
  const runtime::SetParameter& range = runtime::kSetParameters[static_cast<std::size_t>(parameter)];
  if (value < range.low || value > range.high) raise_error(ErrorCode::kSetValueOutOfRange);
  emitf(c, {encode::move_w_imm(0), static_cast<std::uint16_t>(value)}, "\tmove.w\t#%lu,d0\t;set value\n",
        static_cast<unsigned long>(value));
  emit_set_call(c, parameter, nullptr);
  next_token(c);
}

enum class BitKind { kSet, kClear, kToggle };

// R[n].b or R[n].(expr) read, changed and written back; at the R[ token.
void compile_bit_operation(Compiler& c, BitKind kind) {
  compile_register_number(c, 1);
  expect(c, TokenType::DOT, ErrorCode::kBitDelimiterMissing);
  const auto op = kind == BitKind::kSet     ? encode::BitOp::kSet
                  : kind == BitKind::kClear ? encode::BitOp::kClear
                                            : encode::BitOp::kChange;
  const char* verb = kind == BitKind::kSet ? "set" : kind == BitKind::kClear ? "clear" : "toggle";
  const char* mnemonic = kind == BitKind::kSet ? "bset" : kind == BitKind::kClear ? "bclr" : "bchg";
  const auto read_register = [&] {
    emit_push(c, 1, "push register number");
    emit_jsr(c, runtime::kRsub, "get register value");
    emit_pop(c, 0, "retrieve reg contents");
  };
  if (c.token_type == TokenType::CONST) {
    const std::int32_t bit = c.token_value;
    next_token(c);
    if (bit < 1 || bit > 16) raise_error(ErrorCode::kBitNumberOutOfRange);
    read_register();
    emitf(c, {encode::bit_imm(op, 0), static_cast<std::uint16_t>(bit - 1)}, "\t%s\t#%d,d0\t;%s bit %d\n",
          mnemonic, bit - 1, verb, bit);
  } else if (c.token_type == TokenType::LPAREN) {
    next_token(c);
    if (!int_or_level(c, 2)) raise_error(ErrorCode::kRegisterNumberExpected);
    expect(c, TokenType::RPAREN, ErrorCode::kDynamicBitParenthesisMissing);
    read_register();
    emit_bit_number_check(c, 2);
    emitf(c, {encode::bit_dyn(op, 2, 0)}, "\t%s\td2,d0\t;%s bit\n", mnemonic, verb);
  } else {
    raise_error(ErrorCode::kBitSelectorIncomplete);
  }
  emitf(c, {encode::subq_w(1, 1)}, "\tsubq.w\t#1,d1\n");
  emit_jsr(c, runtime::kRset, "rewrite register");
}

}  // namespace

void compile_set(Compiler& c) {
  begin_statement(c, "SET");
  if (c.token_type == TokenType::RSUB) {
    compile_bit_operation(c, BitKind::kSet);
    return;
  }
  do {
    const int parameter = parameter_at(c);
    if (parameter < 0) raise_error(ErrorCode::kSetParameterExpected);
    emit_line_marker(c);
    next_token(c);
    if (parameter == kParamTimer) {
      compile_set_timer(c);
    } else {
      compile_parameter(c, parameter);
    }
  } while (parameter_at(c) >= 0);
}

void compile_clear(Compiler& c) {
  begin_statement(c, "CLEAR");
  if (c.token_type != TokenType::RSUB) raise_error(ErrorCode::kBitOperationRegisterExpected);
  compile_bit_operation(c, BitKind::kClear);
}

void compile_toggle(Compiler& c) {
  begin_statement(c, "TOGGLE");
  if (c.token_type == TokenType::SET && c.token_value == kParamLight) {
    next_token(c);
    emit_moveq(c, -1, 0, "toggle light");
    emit_set_call(c, kParamLight, "SETLIGHT");
  } else if (c.token_type == TokenType::RSUB) {
    compile_bit_operation(c, BitKind::kToggle);
  } else {
    raise_error(ErrorCode::kBitOperationRegisterExpected);
  }
}

}  // namespace txl::compiler
