// Input patterns.  Parse-mode fields take their target register into d0 (made
// 0-based, as RSET and CVTRDX take it) and their width into d1; a VARIABLE
// width is found at run time by FINDTRM, which looks for the terminator, the
// first character of the literal that must follow the field.
#include "compiler/message_in.h"

#include <cstdint>

#include "compiler/builtins.h"
#include "compiler/diagnostics.h"
#include "compiler/emitter.h"
#include "compiler/instructions.h"
#include "compiler/int_expr.h"
#include "compiler/lexer.h"
#include "compiler/message_out.h"
#include "compiler/runtime.h"

namespace txl::compiler {

namespace {

// At the ')' that closes a VARIABLE field: the token after it must be ':' and
// the one after that a quoted literal, not empty; its first character is the
// terminator.  Leaves the ':' current, so that the literal is matched next.
std::uint8_t find_terminator(Compiler& c) {
  next_token(c);
  const LexerMark colon = mark_token(c);
  expect(c, TokenType::COLON, ErrorCode::kLiteralExpectedAfterVariableWidth);
  if (c.token_type != TokenType::QUOTE || c.cursor >= c.source_text.size() ||
      (text_at(c, c.cursor) == '"' && text_at(c, c.cursor + 1) != '"')) {
    raise_error(ErrorCode::kLiteralExpectedAfterVariableWidth);
  }
  const std::uint8_t terminator = decode_literal_char(c);
  rewind_to(c, colon);
  return terminator;
}

// A VARIABLE width: the characters before the terminator, written into
// R[m] too when the field names one.
void compile_variable_width(Compiler& c) {
  next_token(c);
  emitf(c, {encode::move_w(0, 2)}, "\tmove.w\td0,d2\t;preserve register number\n");
  const bool write_back = c.token_type == TokenType::RSUB;
  if (write_back) {
    compile_register_number(c, 3);
    emit_push(c, 3, "push register number");
  }
  if (c.token_type != TokenType::RPAREN) raise_error(ErrorCode::kRightParenthesisExpected);
  const std::uint8_t terminator = find_terminator(c);
  emitf(c, {encode::move_b_imm(3), terminator}, "\tmove.b\t#$%02X,d3\t;load terminator\n", terminator);
  listf(c, "\t.opt\tnopc\n");
  emitf(c, {encode::kJsrAbsW, runtime::kFindTrm.address}, "\tjsr\tFINDTRM\n");
  if (write_back) {
    emit_pop(c, 1, "pop register number");
    emit_register_store(c, 1, 0, "write actual width");
  }
  listf(c, "\t.opt\tpcf\n");
  emitf(c, {encode::move_w(0, 1)}, "\tmove.w\td0,d1\t;width for CVTRDX\n");
  emitf(c, {encode::move_w(2, 0)}, "\tmove.w\td2,d0\t;restore CVTRDX register\n");
}

// The target register of a parse-mode field into d0, 0-based; with a width,
// the width into d1.  True when the width is VARIABLE.
bool compile_parse_target(Compiler& c, bool with_width) {
  if (c.token_type != TokenType::RSUB) raise_error(ErrorCode::kParseModeRegisterExpected);
  compile_register_number(c, 0);
  const bool constant = c.const_known;
  emitf(c, {encode::subq_w(1, 0)}, "\tsubq.w\t#1,d0\t;reg number 1 based\n");
  if (!constant) emitf(c, {encode::chk_w_imm(0), 0x07FF}, "\tchk.w\t#2047,d0\t;check if out of bounds\n");
  if (!with_width) {
    expect(c, TokenType::RPAREN, ErrorCode::kRightParenthesisExpected);
    return false;
  }
  expect(c, TokenType::COMMA, ErrorCode::kCommaExpected);
  if (c.token_type == TokenType::VARIABLE) {
    compile_variable_width(c);
    return true;
  }
  if (!compile_int_expr(c, 1)) raise_error(ErrorCode::kParameterExpected);
  const bool known = c.const_known;
  const std::int32_t width = c.const_value;
  expect(c, TokenType::RPAREN, ErrorCode::kRightParenthesisExpected);
  if (known && width > 0) c.message_length += width;
  return false;
}

// Numbers: parse mode through CVTRDX, match mode through GENRDX into a
// 64-byte stack area whose characters must then arrive.
void compile_number(Compiler& c, Radix radix) {
  if (c.token_type != TokenType::LPAREN) {
    compile_parse_target(c, true);
    emit_radix_load(c, radix);
    emit_jsr(c, runtime::kCvtRdx);
    return;
  }
  emitf(c, {encode::link(1), static_cast<std::uint16_t>(-kMatchBufferSize)},
        "\tlink\ta1,#-%d\t;allocate space for matching string\n", kMatchBufferSize);
  compile_param_list(c, 0, 2, false);
  // The generated characters must fit the stack area, and the match loop
  // has no entry test: a width of 0 would run it 65536 times.
  if (c.const_known) {
    if (c.const_value > kMatchBufferSize) raise_error(ErrorCode::kStringWidthTooLarge);
    if (c.const_value < 1) raise_error(ErrorCode::kStringWidthNegative);
    c.message_length += c.const_value;
  }
  emit_radix_load(c, radix);
  emitf(c, {encode::push_l_areg(1)}, "\tmove.l\ta1,-(sp)\n");
  emitf(c, {encode::push_l_areg(0)}, "\tmove.l\ta0,-(sp)\n");
  emitf(c, {encode::push_w(1)}, "\tmove.w\td1,-(sp)\n");
  emitf(c, {encode::suba_w_imm(1), kMatchBufferSize}, "\tsuba.w\t#%d,a1\n", kMatchBufferSize);
  emitf(c, {encode::movea_l(1, 0)}, "\tmove.l\ta1,a0\n");
  emit_jsr(c, runtime::kGenRdx, "generate string to match");
  emitf(c, {encode::pop_w(1)}, "\tmove.w\t(sp)+,d1\n");
  emitf(c, {encode::pop_l_areg(0)}, "\tmove.l\t(sp)+,a0\n");
  emitf(c, {encode::subq_w(1, 1)}, "\tsubq.w\t#1,d1\t;prepare for dbf\n");
  const unsigned n = take_local_labels(c, 1);
  const std::uint32_t match = place_label(c, n);
  emitf(c, {encode::move_b_postinc(1, 0)}, "\tmove.b\t(a1)+,d0\n");
  emit_jsr(c, runtime::kTstNxt);
  emit_dbf(c, 1, match, n);
  emitf(c, {encode::pop_l_areg(1)}, "\tmove.l\t(sp)+,a1\n");
  emitf(c, {encode::unlk(1)}, "\tunlk\ta1\t;deallocate stack\n");
}

// RAW(R[n], width): characters two to a register, the first in the high byte.
void compile_raw(Compiler& c) {
  const bool variable = compile_parse_target(c, true);
  const unsigned n = take_local_labels(c, 4);
  emitf(c, {encode::move_w(1, 2)}, "\tmove.w\td1,d2\t;width to loop counter\n");
  emitf(c, {encode::move_w(0, 1)}, "\tmove.w\td0,d1\t;reg number to d1\n");
  const ShortBranch to_test = emit_short_branch(c, encode::kBra, "\tbra.b\tL%05u\n", n + 1);
  listf(c, "\t.opt\tnopc\n");
  const std::uint32_t top = place_label(c, n);
  emitf(c, {encode::kJsrAbsW, runtime::kNxtInp.address}, "\tjsr\tNXTINP\t;get a char for msb\n");
  emitf(c, {encode::move_w(0, 3)}, "\tmove.w\td0,d3\n");
  emitf(c, {encode::lsl_w_imm(8, 3)}, "\tlsl.w\t#8,d3\n");
  emitf(c, {encode::subq_w(1, 2)}, "\tsubq.w\t#1,d2\n");
  const ShortBranch odd = emit_short_branch(c, encode::kBcs, "\tbcs.b\tL%05u\n", n + 2);
  emitf(c, {encode::kJsrAbsW, runtime::kNxtInp.address}, "\tjsr\tNXTINP\t;get a char for lsb\n");
  emitf(c, {encode::or_w(3, 0)}, "\tor.w\td3,d0\n");
  emit_jsr(c, runtime::kRset, "write whole reg");
  emitf(c, {encode::addq_w(1, 1)}, "\taddq.w\t#1,d1\t;next register\n");
  place_label(c, n + 1, {to_test});
  emit_dbf(c, 2, top, n);
  // The variable form writes one more register with the terminating 0.
  if (variable) {
    emit_moveq(c, 0, 0, "null terminator by itself");
    emit_jsr(c, runtime::kRset, "write reg with terminator");
  }
  const ShortBranch to_end = emit_short_branch(c, encode::kBra, "\tbra.b\tL%05u\n", n + 3);
  place_label(c, n + 2, {odd});
  emitf(c, {encode::move_w(3, 0)}, "\tmove.w\td3,d0\t;odd number of chars\n");
  emit_jsr(c, runtime::kRset, "write msb only, lsb is null");
  place_label(c, n + 3, {to_end});
}

// BYTE, WORD, RWORD: match the value's bytes, or take characters into a
// register (WORD the first into the high byte, RWORD into the low byte).
void compile_byte_or_word(Compiler& c, int function) {
  const bool word = function != kFuncByte;
  c.message_length += word ? 2 : 1;
  if (c.token_type == TokenType::LPAREN) {
    next_token(c);
    if (!compile_int_expr(c, 0)) raise_error(ErrorCode::kParameterExpected);
    if (function == kFuncWord) emitf(c, {encode::rol_w_imm(8, 0)}, "\trol.w\t#8,d0\t;match msb first\n");
    emit_jsr(c, runtime::kTstNxt, "match byte");
    if (word) {
      emitf(c, {encode::rol_w_imm(8, 0)}, "\trol.w\t#8,d0\t;swap bytes\n");
      emit_jsr(c, runtime::kTstNxt);
    }
    for (int closing = 0; closing < 2; ++closing) {
      expect(c, TokenType::RPAREN, ErrorCode::kUnmatchedExpressionParenthesis);
    }
    return;
  }
  compile_parse_target(c, false);
  emitf(c, {encode::move_w(0, 2)}, "\tmove.w\td0,d2\t;save reg number\n");
  emit_jsr(c, runtime::kNxtInp, "get a char");
  if (word) {
    emitf(c, {encode::move_b(0, 3)}, "\tmove.b\td0,d3\t;place in lsb of register\n");
    emitf(c, {encode::lsl_w_imm(8, 3)}, "\tlsl.w\t#8,d3\t;transfer to msb\n");
    emit_jsr(c, runtime::kNxtInp, "get another char");
    emitf(c, {encode::move_b(0, 3)}, "\tmove.b\td0,d3\t;place in lsb of register\n");
    if (function == kFuncRword) emitf(c, {encode::rol_w_imm(8, 3)}, "\trol.w\t#8,d3\t;swap bytes\n");
    emitf(c, {encode::move_w(3, 0)}, "\tmove.w\td3,d0\t;new contents\n");
  }
  emitf(c, {encode::move_w(2, 1)}, "\tmove.w\td2,d1\t;register number\n");
  emit_jsr(c, runtime::kRset);
}

// TON, TOFF: input translation k switched on or off in TRNSON.
void compile_translation_switch(Compiler& c, bool on) {
  if (!compile_int_expr(c, 0)) raise_error(ErrorCode::kParameterExpected);
  const bool known = c.const_known;
  if (known && (c.const_value < 1 || c.const_value > 8)) raise_error(ErrorCode::kTranslationNumberOutOfRange);
  expect(c, TokenType::RPAREN, ErrorCode::kRightParenthesisExpected);
  emitf(c, {encode::subq_w(1, 0)}, "\tsubq.w\t#1,d0\t;trans num is 1 based\n");
  if (!known) emitf(c, {encode::chk_w_imm(0), 0x0007}, "\tchk.w\t#7,d0\n");
  if (on) {
    emitf(c, {encode::bit_dyn_a5(encode::BitOp::kSet, 0), runtime::kTrnsOn.offset},
          "\tbset.b\td0,TRNSON(a5)\t;turn on translation\n");
  } else {
    emitf(c, {encode::bit_dyn_a5(encode::BitOp::kClear, 0), runtime::kTrnsOn.offset},
          "\tbclr.b\td0,TRNSON(a5)\t;turn off translation\n");
  }
}

void match_character(Compiler& c) {
  emitf(c, {encode::move_b_postinc(1, 0)}, "\tmove.b\t(a1)+,d0\n");
  emit_jsr(c, runtime::kTstNxt);
}

// A literal item: each of its bytes must arrive next.
void compile_literal(Compiler& c) { emit_literal_loop(c, "literal data to match", 1, match_character); }

constexpr MessageFunctions kInputFunctions = {compile_literal, compile_number, compile_raw,
                                              compile_byte_or_word, compile_translation_switch};

}  // namespace

void compile_input_pattern(Compiler& c) { compile_message(c, kInputFunctions); }

}  // namespace txl::compiler
