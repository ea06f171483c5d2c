// Output message descriptions and the literal data they share with input
// patterns and TRANSLATE.
#include "compiler/message_out.h"

#include <array>

#include "compiler/builtins.h"
#include "compiler/diagnostics.h"
#include "compiler/emitter.h"
#include "compiler/instructions.h"
#include "compiler/int_expr.h"
#include "compiler/lexer.h"
#include "compiler/runtime.h"

namespace txl::compiler {

namespace {

constexpr std::size_t kBytesPerListingLine = 16;

bool at_closing_quote(const Compiler& c) {
  return text_at(c, c.cursor) == '"' && text_at(c, c.cursor + 1) != '"';
}

// At the closing quote of a literal: when blanks, comments and line ends, a
// ':' and another quote follow, moves past that quote (the literal goes on);
// otherwise stays at the closing quote.
void join_next_literal(Compiler& c) {
  const std::size_t quote = c.cursor;
  const int line = c.line;
  ++c.cursor;
  skip_blanks(c);
  if (text_at(c, c.cursor) == ':') {
    ++c.cursor;
    skip_blanks(c);
    if (c.cursor < c.source_text.size() && text_at(c, c.cursor) == '"') {
      ++c.cursor;
      return;
    }
  }
  c.cursor = quote;
  c.line = line;
}

// HEX, DEC, UNS, OCT, BCD, BIN, IDEC, HEXLC: value, width through GENRDX.
void compile_number(Compiler& c, Radix radix) {
  if (!compile_int_expr(c, 0)) raise_error(ErrorCode::kParameterExpected);
  expect(c, TokenType::COMMA, ErrorCode::kCommaExpected);
  bool write_back = false;
  if (c.token_type == TokenType::VARIABLE) {
    next_token(c);
    emit_moveq(c, -1, 1, "variable width");
    if (c.token_type == TokenType::RSUB) {
      compile_register_number(c, 3);
      write_back = true;
    }
    expect(c, TokenType::RPAREN, ErrorCode::kRightParenthesisExpected);
    c.message_length += 1;
  } else {
    if (!compile_int_expr(c, 1)) raise_error(ErrorCode::kParameterExpected);
    const bool known = c.const_known;
    const std::int32_t width = c.const_value;
    expect(c, TokenType::RPAREN, ErrorCode::kRightParenthesisExpected);
    if (known && width > 0) c.message_length += width;
  }
  emit_radix_load(c, radix);
  emit_jsr(c, runtime::kGenRdx);
  if (write_back) emit_register_store(c, 3, 0, "write actual width");
}

// RAW(R[n], count): the bytes of consecutive registers, high byte first.
void compile_raw(Compiler& c) {
  if (c.token_type != TokenType::RSUB) raise_error(ErrorCode::kRegisterParameterExpected);
  compile_register_number(c, 0);
  expect(c, TokenType::COMMA, ErrorCode::kCommaExpected);
  bool variable = false;
  bool write_back = false;
  if (c.token_type == TokenType::VARIABLE) {
    variable = true;
    next_token(c);
    if (c.token_type == TokenType::RSUB) {
      compile_register_number(c, 4);
      write_back = true;
    }
    emitf(c, {encode::move_w_imm(1), 0x0100}, "\tmove.w\t#256,d1\t;maximum count\n");
    emit_moveq(c, 0, 3, "init variable count");
    expect(c, TokenType::RPAREN, ErrorCode::kRightParenthesisExpected);
  } else {
    compile_param_list(c, 1, 1, false);
    if (c.const_known && c.const_value > 0) c.message_length += c.const_value;
  }
  const unsigned n = take_local_labels(c, 4);
  emitf(c, {encode::bit_imm(encode::BitOp::kClear, 2), 0x0010}, "\tbclr\t#16,d2\t;which byte\n");
  const ShortBranch to_count = emit_short_branch(c, encode::kBra, "\tbra.b\tL%05u\n", n + 2);
  const std::uint32_t top = place_label(c, n);
  emitf(c, {encode::bit_imm(encode::BitOp::kChange, 2), 0x0010}, "\tbchg\t#16,d2\n");
  const ShortBranch odd = emit_short_branch(c, encode::kBne, "\tbne.b\tL%05u\t;odd byte\n", n + 1);
  emit_push(c, 0, "push register number");
  emit_jsr(c, runtime::kRsub, "get register value");
  emit_pop(c, 2, "retrieve func result");
  emitf(c, {encode::ror_w_imm(8, 2)}, "\tror.w\t#8,d2\t;swap bytes\n");
  // The variable form tests each byte for the terminating 0.
  const auto null_test = [&] {
    emitf(c, {encode::tst_b(2)}, "\ttst.b\td2\t;check for null\n");
    const ShortBranch found = emit_short_branch(c, encode::kBeq, "\tbeq.b\tL%05u\n", n + 3);
    emitf(c, {encode::addq_w(1, 3)}, "\taddq.w\t#1,d3\t;increment variable count\n");
    return found;
  };
  ShortBranch null_in_msb, null_in_lsb;
  if (variable) null_in_msb = null_test();
  emitf(c, {encode::move_b_to_postinc(2, 0)}, "\tmove.b\td2,(a0)+\t;msb to output string\n");
  emitf(c, {encode::ror_w_imm(8, 2)}, "\tror.w\t#8,d2\t;swap back\n");
  emitf(c, {encode::addq_w(1, 0)}, "\taddq.w\t#1,d0\n");
  if (variable) null_in_lsb = null_test();
  const ShortBranch after_msb = emit_short_branch(c, encode::kBra, "\tbra.b\tL%05u\n", n + 2);
  place_label(c, n + 1, {odd});
  emitf(c, {encode::move_b_to_postinc(2, 0)}, "\tmove.b\td2,(a0)+\t;lsb to output string\n");
  place_label(c, n + 2, {to_count, after_msb});
  emit_dbf(c, 1, top, n);
  place_label(c, n + 3, {null_in_msb, null_in_lsb});
  if (write_back) emit_register_store(c, 4, 3, "write actual width");
}

// BYTE, WORD, RWORD: the value's low byte, or both bytes in either order.
void compile_byte_or_word(Compiler& c, int function) {
  if (!compile_int_expr(c, 0)) raise_error(ErrorCode::kParameterExpected);
  expect(c, TokenType::RPAREN, ErrorCode::kRightParenthesisExpected);
  switch (function) {
    case kFuncByte:
      emitf(c, {encode::move_b_to_postinc(0, 0)}, "\tmove.b\td0,(a0)+\t;gen byte\n");
      break;
    case kFuncWord:
      emitf(c, {encode::move_b_to_disp(0, 0), 0x0001}, "\tmove.b\td0,1(a0)\t;gen word, lsb\n");
      emitf(c, {encode::lsr_w_imm(8, 0)}, "\tlsr.w\t#8,d0\n");
      emitf(c, {encode::move_b_to_indirect(0, 0)}, "\tmove.b\td0,(a0)\t;gen word, msb\n");
      emitf(c, {encode::addq_l_areg(2, 0)}, "\taddq.l\t#2,a0\t;advance output cursor\n");
      break;
    default:
      emitf(c, {encode::move_b_to_postinc(0, 0)}, "\tmove.b\td0,(a0)+\t;gen rword, lsb\n");
      emitf(c, {encode::lsr_w_imm(8, 0)}, "\tlsr.w\t#8,d0\n");
      emitf(c, {encode::move_b_to_postinc(0, 0)}, "\tmove.b\td0,(a0)+\t;gen rword, msb\n");
      break;
  }
}

// TON, TOFF: a translation mark pushed as a long word: the output cursor,
// the 0-based translation number in the top byte, bit 31 set for a start.
void compile_translation_mark(Compiler& c, bool start) {
  if (!compile_int_expr(c, 0)) raise_error(ErrorCode::kParameterExpected);
  const bool known = c.const_known;
  if (known && (c.const_value < 1 || c.const_value > 8)) raise_error(ErrorCode::kTranslationNumberOutOfRange);
  expect(c, TokenType::RPAREN, ErrorCode::kRightParenthesisExpected);
  emitf(c, {encode::push_l_areg(0)}, "\tmove.l\ta0,-(sp)\t;translation %s pointer\n",
        start ? "start" : "end");
  emitf(c, {encode::subq_w(1, 0)}, "\tsubq.w\t#1,d0\t;trans num is 1 based\n");
  if (!known) emitf(c, {encode::chk_w_imm(0), 0x0007}, "\tchk.w\t#7,d0\n");
  emitf(c, {encode::or_b_to_sp(0)}, "\tor.b\td0,(sp)\t;translation number\n");
  if (start) emitf(c, {encode::kOriWSp, 0x8000}, "\tori.w\t#$8000,(sp)\t;translation on indicator\n");
  ++c.translation_marker_count;
}

void copy_character(Compiler& c) {
  emitf(c, {encode::copy_b_postinc(1, 0)}, "\tmove.b\t(a1)+,(a0)+\t;copy to output\n");
}

// A literal item: its bytes copied to the output cursor.
void compile_literal(Compiler& c) { emit_literal_loop(c, "literal data to copy", 0, copy_character); }

constexpr MessageFunctions kOutputFunctions = {compile_literal, compile_number, compile_raw,
                                               compile_byte_or_word, compile_translation_mark};

void compile_message_item(Compiler& c, const MessageFunctions& f) {
  switch (c.token_type) {
    case TokenType::QUOTE:
      f.literal(c);
      return;
    case TokenType::LPAREN:
      next_token(c);
      compile_message(c, f);
      expect(c, TokenType::RPAREN, ErrorCode::kUnmatchedMessageParenthesis);
      return;
    case TokenType::GFUNC:
      compile_message_function(c, f);
      return;
    default:
      raise_error(ErrorCode::kMessageDescriptionExpected);
  }
}

}  // namespace

void compile_message(Compiler& c, const MessageFunctions& f) {
  compile_message_item(c, f);
  while (c.token_type == TokenType::COLON) {
    next_token(c);
    compile_message_item(c, f);
  }
  if (c.token_type == TokenType::ADDOP && c.token_value == '+') {
    note_habit(c, c.token_start, "message items are joined with :");
  }
}

void compile_message_function(Compiler& c, const MessageFunctions& f) {
  const int function = c.token_value;
  next_token(c);
  expect(c, TokenType::LPAREN, ErrorCode::kLeftParenthesisExpected);
  if (const std::optional<Radix> radix = number_radix(function)) {
    f.number(c, *radix);
    return;
  }
  switch (function) {
    case kFuncRaw:
      f.raw(c);
      return;
    case kFuncByte:
    case kFuncWord:
    case kFuncRword:
      f.byte_or_word(c, function);
      return;
    case kFuncTon:
    case kFuncToff:
      f.translation(c, function == kFuncTon);
      return;
    default:
      raise_error(ErrorCode::kReservedStatement);  // INT, FRAC, FDP
  }
}

std::optional<Radix> number_radix(int function) {
  switch (function) {
    case kFuncHex:
      return Radix{16, false};
    case kFuncDec:
      return Radix{10, true};
    case kFuncUns:
      return Radix{10, false};
    case kFuncOct:
      return Radix{8, false};
    case kFuncBcd:
      return Radix{100, false};
    case kFuncBin:
      return Radix{2, false};
    case kFuncIdec:
      return Radix{17, false};
    case kFuncHexlc:
      return Radix{0x4010, false};  // 16, with bit 14 asking for lower-case digits
    default:
      return std::nullopt;
  }
}

void emit_radix_load(Compiler& c, Radix radix) {
  if (radix.is_signed) {
    emitf(c, {encode::move_w_imm(2), static_cast<std::uint16_t>(0x8000 + radix.value)},
          "\tmove.w\t#$8000+%d,d2\t;load sign flag and radix\n", radix.value);
  } else {
    emitf(c, {encode::move_w_imm(2), radix.value}, "\tmove.w\t#%d,d2\t;load unsigned radix\n", radix.value);
  }
}

int compile_literal_bytes(Compiler& c) {
  if (c.token_type != TokenType::QUOTE) return -1;
  int count = 0;
  std::size_t on_line = 0;
  while (c.cursor < c.source_text.size() && !at_closing_quote(c)) {
    if ((static_cast<unsigned char>(text_at(c, c.cursor)) & 0x7F) < 0x20)
      raise_error(ErrorCode::kControlCodeInLiteral);
    const std::uint8_t byte = decode_literal_char(c);
    emit_byte(c, byte);
    listf(c, on_line == 0 ? "\t.byte\t$%02X" : ",$%02X", byte);
    ++count;
    if (++on_line == kBytesPerListingLine) {
      listf(c, "\n");
      on_line = 0;
    }
    if (at_closing_quote(c)) join_next_literal(c);
  }
  // An odd count leaves an odd number of bytes on the last line, so the pad
  // always follows a byte there.
  if (count % 2 != 0) {
    emit_byte(c, 0);
    listf(c, ",0");
    ++on_line;
  }
  if (on_line != 0 || count == 0) listf(c, "\n");
  if (c.cursor >= c.source_text.size()) raise_error(ErrorCode::kClosingQuoteMissing);
  ++c.cursor;
  next_token(c);
  c.message_length += count;
  return count;
}

void emit_literal_loop(Compiler& c, const char* lea_comment, int count, void (*body)(Compiler& c)) {
  const unsigned n = take_local_labels(c, 4);
  const ForwardBranch to_data =
      emit_forward_branch(c, encode::lea_pc(1), "\tlea\tL%05u,a1\t;%s\n", n, lea_comment);
  const ForwardBranch around =
      emit_forward_branch(c, encode::bcc_word(encode::kBra), "\tbra.w\tL%05u\t;branch around data\n", n + 1);
  patch_displacement(c, to_data);
  list_local_label(c, n);
  const int characters = compile_literal_bytes(c);
  patch_displacement(c, around);
  emitf(c, {encode::move_w_imm(count), static_cast<std::uint16_t>(characters)},
        "L%05u:\tmove.w\t#%d,d%d\t;char count\n", n + 1, characters, count);
  const ShortBranch to_count = emit_short_branch(c, encode::kBra, "\tbra.b\tL%05u\n", n + 3);
  const std::uint32_t top = place_label(c, n + 2);
  body(c);
  place_label(c, n + 3, {to_count});
  emit_dbf(c, count, top, n + 2);
}

void emit_register_store(Compiler& c, int r, int v, const char* comment) {
  if (v == 1) emitf(c, {encode::push_w(1)}, "\tmove.w\td%d,-(sp)\t;save data\n", v);
  if (r != 1) emitf(c, {encode::move_w(r, 1)}, "\tmove.w\td%d,d1\t;register number\n", r);
  if (v == 1) {
    emit_pop(c, 0, "pop data");
  } else if (v != 0) {
    emitf(c, {encode::move_w(v, 0)}, "\tmove.w\td%d,d0\t;new value\n", v);
  }
  emitf(c, {encode::subq_w(1, 1)}, "\tsubq.w\t#1,d1\t;register number 1 based\n");
  emit_jsr(c, runtime::kRset, comment);
}

void compile_output_message(Compiler& c) { compile_message(c, kOutputFunctions); }

void begin_output_message(Compiler& c) {
  c.message_length = 0;
  c.translation_marker_count = 0;
  emitf(c, {encode::movea_l_from_a5(0), runtime::kOutput.offset},
        "\tmove.l\tOUTPUT(a5),a0\t;generate string to transmit\n");
  emitf(c, {encode::movea_l(0, 2)}, "\tmove.l\ta0,a2\t;remember start of output\n");
}

void finish_output_message(Compiler& c, int n) {
  emitf(c, {encode::move_l_areg(0, n)}, "\tmove.l\ta0,d%d\n", n);
  emitf(c, {encode::sub_l_areg(2, n)}, "\tsub.l\ta2,d%d\t;compute output size\n", n);
  if (c.message_length > 255) raise_error(ErrorCode::kOutputMessageTooLong);
}

void emit_output_translation(Compiler& c) {
  if (c.translation_marker_count == 0) return;
  emitf(c, {encode::move_w_imm(1), static_cast<std::uint16_t>(c.translation_marker_count)},
        "\tmove.w\t#%d,d1\t;number of transon and transoff calls\n", c.translation_marker_count);
  emit_jsr(c, runtime::kTrnslt, "translate output");
}

}  // namespace txl::compiler
