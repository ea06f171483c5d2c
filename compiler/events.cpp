// Event and timing statements.  The ON statements hand the firmware two
// addresses: the code it runs to test the event (a0; for ON TIMEOUT the time
// and target are stored directly) and the handler (a1), a user label or an
// rts of the statement's own for RETURN.
#include "compiler/events.h"

#include <algorithm>
#include <cstdint>

#include "compiler/builtins.h"
#include "compiler/control_flow.h"
#include "compiler/diagnostics.h"
#include "compiler/emitter.h"
#include "compiler/instructions.h"
#include "compiler/int_expr.h"
#include "compiler/lexer.h"
#include "compiler/logical_expr.h"
#include "compiler/message_in.h"
#include "compiler/message_out.h"
#include "compiler/runtime.h"

namespace txl::compiler {

namespace {

/// The longest growth of a translation: the to-string at most this many
/// characters longer than the from-string.
constexpr int kMaxTranslationGrowth = 10;

void begin_statement(Compiler& c, const char* verbose_name) {
  if (c.settings.verbose) outf(c, "Statement: %s\n", verbose_name);
  next_token(c);
}

bool is_statement(const Compiler& c, StatementNumber number) {
  return c.token_type == TokenType::STMT && c.token_value == number;
}

// GOTO or RETURN after an event: error 13 for anything else.  Returns true
// for RETURN; the token after the keyword is current.
bool read_goto_or_return(Compiler& c) {
  if (!is_statement(c, kGoto) && !is_statement(c, kReturn)) raise_error(ErrorCode::kGotoOrReturnExpected);
  const bool is_return = is_statement(c, kReturn);
  next_token(c);
  return is_return;
}

// The handler address into a1: the statement's rts at `rts_position`
// (label `rts_label`) for RETURN, else the user label.
void compile_handler(Compiler& c, std::uint32_t rts_position, unsigned rts_label) {
  if (read_goto_or_return(c)) {
    emit_word(c, encode::lea_pc(1));
    listf(c, "\tlea\tL%05u,a1\t;address of an rts\n", rts_label);
    emit_displacement(c, rts_position);
    return;
  }
  const int index = read_target_label(c);
  emit_label_branch(c, encode::lea_pc(1), index, "\tlea\tG%04lu,a1\t;address to goto\n",
                    static_cast<unsigned long>(index));
  next_token(c);
}

// The start of the code that tests an event: a0 to it, and a branch around it.
struct TestingCode {
  unsigned label;
  ForwardBranch around;
};
TestingCode begin_testing_code(Compiler& c, const char* lea_comment, const char* bra_format) {
  const unsigned a = take_local_labels(c, 3);
  const ForwardBranch to_code =
      emit_forward_branch(c, encode::lea_pc(0), "\tlea\tL%05u,a0\t;%s\n", a, lea_comment);
  const ForwardBranch around = emit_forward_branch(c, encode::bcc_word(encode::kBra), bra_format, a + 2);
  patch_displacement(c, to_code);
  emit_line_marker(c, static_cast<int>(a));
  return {a, around};
}

// Its end: the rts, where the branch lands, then the handler into a1.
void end_testing_code(Compiler& c, const TestingCode& t) {
  const std::uint32_t rts = c.code_position;
  emitf(c, {encode::kRts}, "L%05u:\trts\n", t.label + 1);
  list_local_label(c, t.label + 2);
  patch_displacement(c, t.around);
  compile_handler(c, rts, t.label + 1);
}

// The mask of ON CHANGE into d1.
void compile_mask_into_d1(Compiler& c) {
  const ChangeMask mask = compile_change_mask(c, 1, 2, 1);
  switch (mask.form) {
    case ChangeMaskForm::kAll:
      emit_moveq(c, -1, 1, "mask");
      break;
    case ChangeMaskForm::kConstant:
      emitf(c, {encode::move_w_imm(1), static_cast<std::uint16_t>(mask.constant)},
            "\tmove.w\t#%u,d1\t;constant mask\n", mask.constant);
      break;
    case ChangeMaskForm::kExpression:
      break;
    case ChangeMaskForm::kBitNumber:
      emit_moveq(c, 1, 1, "init mask");
      emit_bit_number_check(c, 2);
      emitf(c, {encode::lsl_w(2, 1)}, "\tlsl.w\td2,d1\t;shift mask\n");
      break;
  }
}

}  // namespace

void compile_transmit(Compiler& c) {
  begin_statement(c, "TRANSMIT");
  begin_output_message(c);
  compile_output_message(c);
  finish_output_message(c, 0);
  emit_output_translation(c);
  emit_jsr(c, runtime::kTrnsmt);
}

void compile_on_receive(Compiler& c) {
  begin_statement(c, "ON_RECEIVE");
  const TestingCode t =
      begin_testing_code(c, "address of testing code", "\tbra.w\tL%05u\t;skip testing code\n");
  c.message_length = 0;
  compile_input_pattern(c);
  if (c.message_length > 255) raise_error(ErrorCode::kInputMessageTooLong);
  const int minimum = std::max(0, static_cast<int>(c.message_length) - c.max_translation_growth);
  end_testing_code(c, t);
  emitf(c, {encode::move_w_imm(0), static_cast<std::uint16_t>(minimum)},
        "\tmove.w\t#%d,d0\t;min length to test\n", minimum);
  emit_jsr(c, runtime::kOnRecv, "register on_receive");
}

void compile_on_timeout(Compiler& c) {
  begin_statement(c, "ON_TIMEOUT");
  if (!compile_int_expr(c, 0)) raise_error(ErrorCode::kTimeoutValueMissing);
  emitf(c, {encode::move_w_to_a5(0), runtime::kToTime.offset}, "\tmove.w\td0,TOTIME(a5)\t;on_timeout time\n");
  if (read_goto_or_return(c)) {
    const unsigned n = take_local_labels(c, 2);
    const ForwardBranch to_rts =
        emit_forward_branch(c, encode::lea_pc(0), "\tlea\tL%05u,a0\t;on_timeout target is an rts\n", n);
    const ShortBranch over_rts = emit_short_branch(c, encode::kBra, "\tbra.b\tL%05u\n", n + 1);
    patch_displacement(c, to_rts);
    place_label(c, n);
    emitf(c, {encode::kRts}, "\trts\n");
    place_label(c, n + 1, {over_rts});
  } else {
    const int index = read_target_label(c);
    emit_label_branch(c, encode::lea_pc(0), index, "\tlea\tG%04lu,a0\t;on_timeout target\n",
                      static_cast<unsigned long>(index));
    next_token(c);
  }
  emitf(c, {encode::move_l_areg_to_a5(0), runtime::kToTarg.offset},
        "\tmove.l\ta0,TOTARG(a5)\t;register timeout\n");
}

void compile_on_change(Compiler& c) {
  begin_statement(c, "ON_CHANGE");
  expect(c, TokenType::RSUB, ErrorCode::kRegisterReferenceExpected);
  const TestingCode t = begin_testing_code(c, "address of code", "\tbra\tL%05u\t;skip code\n");
  if (!compile_int_expr(c, 0)) raise_error(ErrorCode::kRegisterNumberExpected);
  check_register_number(c);
  expect(c, TokenType::RBRACKET, ErrorCode::kRightBracketMissing);
  compile_mask_into_d1(c);
  end_testing_code(c, t);
  emit_jsr(c, runtime::kOnChng, "register on_change");
}

void compile_wait(Compiler& c) {
  begin_statement(c, "WAIT");
  emit_jsr(c, runtime::kWait);
  c.code_reachable = false;
}

void compile_delay(Compiler& c) {
  begin_statement(c, "DELAY");
  if (!compile_int_expr(c, 0)) raise_error(ErrorCode::kDelayTimeExpected);
  emit_jsr(c, runtime::kDelay);
}

void compile_rts(Compiler& c) {
  begin_statement(c, "RTS");
  expect(c, TokenType::EQUAL, ErrorCode::kEqualExpected);
  if (!compile_logical_expr(c, 0)) raise_error(ErrorCode::kLogicalExpressionRequired);
  emit_jsr(c, runtime::kRts);
}

void compile_translate(Compiler& c) {
  begin_statement(c, "TRANSLATE");
  if (c.token_type != TokenType::CONST) raise_error(ErrorCode::kTranslationNumberConstantExpected);
  const std::int32_t k = c.token_value;
  if (k < 1 || k > 8) raise_error(ErrorCode::kTranslationNumberOutOfRange);
  next_token(c);
  expect(c, TokenType::COLON, ErrorCode::kTranslationColonExpected);

  const unsigned n = take_local_labels(c, 3);
  const ForwardBranch around =
      emit_forward_branch(c, encode::bcc_word(encode::kBra), "\tbra\tL%05u\n", n + 2);
  list_local_label(c, n);
  const std::uint32_t from = c.code_position;
  const int d = compile_literal_bytes(c);
  if (d < 1) raise_error(ErrorCode::kTranslateFromStringExpected);
  expect(c, TokenType::EQUAL, ErrorCode::kTranslationEqualExpected);
  list_local_label(c, n + 1);
  const std::uint32_t to = c.code_position;
  const int e = compile_literal_bytes(c);
  if (e < 0) raise_error(ErrorCode::kTranslateToStringExpected);
  if (e - d > kMaxTranslationGrowth) raise_error(ErrorCode::kTranslationTooLong);
  patch_displacement(c, around);

  const int h = runtime::kTranslSize * (k - 1);
  const auto field = [&](int offset) {
    return static_cast<std::uint16_t>(runtime::kTransl.offset + h + offset);
  };
  emitf(c, {encode::kMoveWImmToA5, static_cast<std::uint16_t>(d), field(0)},
        "L%05u:\tmove.w\t#%u,TRANSL+%d(a5)\t;register translation\n", n + 2, static_cast<unsigned>(d), h);
  const auto lea_string = [&](std::uint32_t position, unsigned label, const char* comment) {
    emit_word(c, encode::lea_pc(1));
    listf(c, "\tlea\tL%05u,a1\t;%s\n", label, comment);
    emit_displacement(c, position);
  };
  lea_string(from, n, "from string");
  emitf(c, {encode::move_l_areg_to_a5(1), field(2)}, "\tmove.l\ta1,TRANSL+%d(a5)\n", h + 2);
  emitf(c, {encode::kMoveWImmToA5, static_cast<std::uint16_t>(e), field(6)}, "\tmove.w\t#%u,TRANSL+%d(a5)\n",
        static_cast<unsigned>(e), h + 6);
  if (e != 0) {
    lea_string(to, n + 1, "to string");
    emitf(c, {encode::move_l_areg_to_a5(1), field(8)}, "\tmove.l\ta1,TRANSL+%d(a5)\n", h + 8);
  }
  const auto bit = static_cast<std::uint16_t>(k - 1);
  emitf(c, {encode::bit_imm_a5(encode::BitOp::kSet), bit, runtime::kTrnsReg.offset},
        "\tbset.b\t#%d,TRNSRG(a5)\t;turn on translation\n", k - 1);
  if (e - d > c.max_translation_growth) c.max_translation_growth = e - d;
}

}  // namespace txl::compiler
