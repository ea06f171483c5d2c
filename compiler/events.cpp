// Event and timing statements.  The ON statements hand the firmware two
// addresses: the code it runs to test the event (a0; for ON TIMEOUT the time
// and target are stored directly) and the handler (a1), a user label or an
// rts of the statement's own for RETURN.
#include "compiler/events.h"

#include <algorithm>
#include <cstdint>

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
  if (!is_statement(c, kGoto) && !is_statement(c, kReturn)) raise_error(13);
  const bool is_return = is_statement(c, kReturn);
  next_token(c);
  return is_return;
}

// The label after GOTO: errors 14 and 15.
int read_target_label(Compiler& c) {
  if (c.token_type != TokenType::LABEL) raise_error(14);
  const int index = c.token_value;
  if (index < 0 || !c.label_table[static_cast<std::size_t>(index)]->defined) raise_error(15);
  return index;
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
  emitf(c, {encode::lea_pc(0), 0x0006}, "\tlea\tL%05u,a0\t;%s\n", a, lea_comment);
  const ForwardBranch around = emit_forward_branch(c, encode::bcc_word(encode::kBra), bra_format, a + 2);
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

// The mask of ON CHANGE into d1: '&' expr, '.' bit, '.' '(' expr ')', or
// the whole register.
void compile_change_mask(Compiler& c) {
  if (c.token_type == TokenType::ANDOP) {
    next_token(c);
    if (!compile_int_expr(c, 1)) raise_error(5);
    return;
  }
  if (c.token_type != TokenType::DOT) {
    emit_moveq(c, -1, 1, "mask");
    return;
  }
  next_token(c);
  if (c.token_type == TokenType::CONST) {
    const std::int32_t bit = c.token_value;
    if (bit < 1 || bit > 16) raise_error(67);
    const unsigned mask = 1u << (bit - 1);
    emitf(c, {encode::move_w_imm(1), static_cast<std::uint16_t>(mask)}, "\tmove.w\t#%u,d1\t;constant mask\n",
          mask);
    next_token(c);
  } else if (c.token_type == TokenType::LPAREN) {
    next_token(c);
    if (!compile_int_expr(c, 2)) raise_error(43);
    if (c.token_type != TokenType::RPAREN) raise_error(75);
    next_token(c);
    emit_moveq(c, 1, 1, "init mask");
    emit_bit_number_check(c, 2);
    emitf(c, {encode::lsl_w(2, 1)}, "\tlsl.w\td2,d1\t;shift mask\n");
  } else {
    raise_error(66);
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
  if (c.message_length > 255) raise_error(40);
  const int minimum = std::max(0, static_cast<int>(c.message_length) - c.max_translation_growth);
  end_testing_code(c, t);
  emitf(c, {encode::move_w_imm(0), static_cast<std::uint16_t>(minimum)},
        "\tmove.w\t#%d,d0\t;min length to test\n", minimum);
  emit_jsr(c, runtime::kOnRecv, "register on_receive");
}

void compile_on_timeout(Compiler& c) {
  begin_statement(c, "ON_TIMEOUT");
  if (!compile_int_expr(c, 0)) raise_error(16);
  emitf(c, {0x3B40, runtime::kToTime.offset}, "\tmove.w\td0,TOTIME(a5)\t;on_timeout time\n");
  if (read_goto_or_return(c)) {
    const unsigned n = take_local_labels(c, 2);
    emitf(c, {encode::lea_pc(0), 0x0004}, "\tlea\tL%05u,a0\t;on_timeout target is an rts\n", n);
    emitf(c, {encode::bcc_short(encode::kBra, 2)}, "\tbra.b\tL%05u\n", n + 1);
    emitf(c, {encode::kRts}, "L%05u:\trts\n", n);
    list_local_label(c, n + 1);
  } else {
    const int index = read_target_label(c);
    emit_label_branch(c, encode::lea_pc(0), index, "\tlea\tG%04lu,a0\t;on_timeout target\n",
                      static_cast<unsigned long>(index));
    next_token(c);
  }
  emitf(c, {0x2B48, runtime::kToTarg.offset}, "\tmove.l\ta0,TOTARG(a5)\t;register timeout\n");
}

void compile_on_change(Compiler& c) {
  begin_statement(c, "ON_CHANGE");
  if (c.token_type != TokenType::RSUB) raise_error(41);
  next_token(c);
  const TestingCode t = begin_testing_code(c, "address of code", "\tbra\tL%05u\t;skip code\n");
  if (!compile_int_expr(c, 0)) raise_error(5);
  check_register_number(c);
  if (c.token_type != TokenType::RBRACKET) raise_error(7);
  next_token(c);
  compile_change_mask(c);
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
  if (!compile_int_expr(c, 0)) raise_error(51);
  emit_jsr(c, runtime::kDelay);
}

void compile_rts(Compiler& c) {
  begin_statement(c, "RTS");
  if (c.token_type != TokenType::EQUAL) raise_error(19);
  next_token(c);
  if (!compile_logical_expr(c, 0)) raise_error(52);
  emit_jsr(c, runtime::kRts);
}

void compile_translate(Compiler& c) {
  begin_statement(c, "TRANSLATE");
  if (c.token_type != TokenType::CONST) raise_error(20);
  const std::int32_t k = c.token_value;
  if (k < 1 || k > 8) raise_error(21);
  next_token(c);
  if (c.token_type != TokenType::COLON) raise_error(22);
  next_token(c);

  const unsigned n = take_local_labels(c, 3);
  const ForwardBranch around =
      emit_forward_branch(c, encode::bcc_word(encode::kBra), "\tbra\tL%05u\n", n + 2);
  list_local_label(c, n);
  const std::uint32_t from = c.code_position;
  const int d = compile_literal_bytes(c);
  if (d < 1) raise_error(29);
  if (c.token_type != TokenType::EQUAL) raise_error(23);
  next_token(c);
  list_local_label(c, n + 1);
  const std::uint32_t to = c.code_position;
  const int e = compile_literal_bytes(c);
  if (e < 0) raise_error(30);
  if (e - d > kMaxTranslationGrowth) raise_error(25);
  patch_displacement(c, around);

  const int h = runtime::kTranslSize * (k - 1);
  const auto field = [&](int offset) {
    return static_cast<std::uint16_t>(runtime::kTransl.offset + h + offset);
  };
  emitf(c, {0x3B7C, static_cast<std::uint16_t>(d), field(0)},
        "L%05u:\tmove.w\t#%u,TRANSL+%d(a5)\t;register translation\n", n + 2, static_cast<unsigned>(d), h);
  const auto lea_string = [&](std::uint32_t position, unsigned label, const char* comment) {
    emit_word(c, encode::lea_pc(1));
    listf(c, "\tlea\tL%05u,a1\t;%s\n", label, comment);
    emit_displacement(c, position);
  };
  lea_string(from, n, "from string");
  emitf(c, {0x2B49, field(2)}, "\tmove.l\ta1,TRANSL+%d(a5)\n", h + 2);
  emitf(c, {0x3B7C, static_cast<std::uint16_t>(e), field(6)}, "\tmove.w\t#%u,TRANSL+%d(a5)\n",
        static_cast<unsigned>(e), h + 6);
  if (e != 0) {
    lea_string(to, n + 1, "to string");
    emitf(c, {0x2B49, field(8)}, "\tmove.l\ta1,TRANSL+%d(a5)\n", h + 8);
  }
  emitf(c, {0x08ED, static_cast<std::uint16_t>(k - 1), runtime::kTrnsReg.offset},
        "\tbset.b\t#%d,TRNSRG(a5)\t;turn on translation\n", k - 1);
  if (e - d > c.max_translation_growth) c.max_translation_growth = e - d;
}

}  // namespace txl::compiler
