// Network statements.  The operands go into d0 (port), d1 (local register),
// d2 (remote register) and d3 (count), the route into the route buffer at
// ROUTE(a5): a drop count and up to eight drops.  Constant operands are
// range-checked here; computed ones go to the firmware unchanged.
#include "compiler/network.h"

#include <cstdint>

#include "common/module_map.h"
#include "compiler/diagnostics.h"
#include "compiler/emitter.h"
#include "compiler/instructions.h"
#include "compiler/int_expr.h"
#include "compiler/lexer.h"
#include "compiler/message_out.h"
#include "compiler/runtime.h"

namespace txl::compiler {

namespace {

constexpr int kMaxDrops = 8;

void verbose(Compiler& c, const char* text) {
  if (c.settings.verbose) outf(c, "%s", text);
}

// An operand into dN: `missing` without an expression, `out_of_range` for a
// constant outside low..high.
void compile_operand(Compiler& c, int n, ErrorCode missing, std::int32_t low, std::int32_t high,
                     ErrorCode out_of_range) {
  if (!compile_int_expr(c, n)) raise_error(missing);
  if (c.const_known && (c.const_value < low || c.const_value > high)) raise_error(out_of_range);
}

void emit_point_route_buffer(Compiler& c) {
  emitf(c, {encode::lea_a5(0), runtime::kRoute.offset}, "\tlea\tROUTE(a5),a0\t;point route buffer\n");
}

// (drop, drop, ...): the drops appended to the buffer, then their count.
void compile_static_route(Compiler& c) {
  next_token(c);
  verbose(c, "         STATIC ROUTE\n");
  emit_point_route_buffer(c);
  emitf(c, {encode::lea_disp(0, 1), 0x0002}, "\tlea\t2(a0),a1\t;drop append pointer\n");
  int drops = 0;
  while (c.token_type != TokenType::RPAREN) {
    compile_operand(c, 1, ErrorCode::kDropNumberExpected, 0, 255, ErrorCode::kDropNumberOutOfRange);
    emitf(c, {encode::move_w_to_postinc(1, 1)}, "\tmove.w\td1,(a1)+\t;append drop to route\n");
    if (++drops > kMaxDrops) raise_error(ErrorCode::kRouteTooLong);
    if (c.token_type == TokenType::COMMA) {
      next_token(c);
    } else if (c.token_type != TokenType::RPAREN) {
      raise_error(ErrorCode::kDropParenthesisMissing);
    }
  }
  next_token(c);
  emitf(c, {encode::move_w_imm_to_indirect(0), static_cast<std::uint16_t>(drops)},
        "\tmove.w\t#%d,(a0)\t;write drop count\n", drops);
}

// R[n]: the drop count in R[n] (checked at run time), the drops after it.
void compile_dynamic_route(Compiler& c) {
  verbose(c, "         DYNAMIC ROUTE\n");
  expect(c, TokenType::RSUB, ErrorCode::kDynamicRouteRegisterExpected);
  if (!compile_int_expr(c, 1)) raise_error(ErrorCode::kRegisterNumberExpected);
  if (c.token_type != TokenType::RBRACKET) raise_error(ErrorCode::kRightBracketMissing);
  check_register_number(c);
  next_token(c);
  emit_push(c, 1, "push register number");
  emit_jsr(c, runtime::kRsub, "get drop count");
  emit_pop(c, 2, "retrieve reg contents");
  emitf(c, {encode::chk_w_imm(2), kMaxDrops}, "\tchk.w\t#%d,d2\t;check drop count\n", kMaxDrops);
  emit_point_route_buffer(c);
  emitf(c, {encode::move_w_to_postinc(2, 0)}, "\tmove.w\td2,(a0)+\t;write drop count\n");
  const unsigned n = take_local_labels(c, 2);
  const ShortBranch to_count =
      emit_short_branch(c, encode::kBra, "\tbra.b\tL%05u\t;branch to end of loop\n", n + 1);
  const std::uint32_t top = place_label(c, n);
  emitf(c, {encode::addq_w(1, 1)}, "\taddq.w\t#1,d1\t;next drop register\n");
  emit_push(c, 1, "push register number");
  emit_jsr(c, runtime::kRsub, "get the drop");
  emit_pop(c, 3, "retrieve reg contents");
  emitf(c, {encode::move_w_to_postinc(3, 0)}, "\tmove.w\td3,(a0)+\t;write drop to buffer\n");
  place_label(c, n + 1, {to_count});
  emit_dbf(c, 2, top, n, "iterate for next drop");
}

void compile_route(Compiler& c) {
  if (c.token_type == TokenType::LPAREN) {
    compile_static_route(c);
  } else {
    compile_dynamic_route(c);
  }
}

// The port, the route of a network transfer, the local and remote register
// numbers and the count; the call's "\t.opt\tnopc" line is listed here.
void compile_transfer_operands(Compiler& c, bool program) {
  if (program) next_token(c);
  compile_operand(c, 0, ErrorCode::kPortNumberExpected, 1, module_map::kChannels,
                  ErrorCode::kPortNumberOutOfRange);
  if (!program) compile_route(c);
  compile_operand(c, 1, ErrorCode::kLocalRegisterExpected, 1, module_map::kProgramRegisters,
                  ErrorCode::kRegisterNumberOutOfRange);
  expect(c, TokenType::COMMA, ErrorCode::kCommaExpected);
  compile_operand(c, 2, ErrorCode::kRemoteRegisterExpected, 1, module_map::kModuleRegisters,
                  ErrorCode::kRemoteRegisterOutOfRange);
  expect(c, TokenType::COMMA, ErrorCode::kCommaExpected);
  compile_operand(c, 3, ErrorCode::kRegisterCountExpected, 1, module_map::kMaxBlock,
                  ErrorCode::kRegisterCountOutOfRange);
  listf(c, "\t.opt\tnopc\n");
}

// The call after compile_transfer_operands, whose ".opt nopc" is listed.
void emit_transfer_call(Compiler& c, const runtime::Entry& entry, const char* comment) {
  emitf(c, {encode::kJsrAbsW, entry.address}, "\tjsr\t%.*s\t;%s\n\t.opt\tpcf\n",
        static_cast<int>(entry.symbol.size()), entry.symbol.data(), comment);
}

void compile_transfer(Compiler& c, bool is_read) {
  next_token(c);
  if (c.token_type == TokenType::PROGRAM) {
    verbose(c, is_read ? "Statement: READ PROGRAM\n" : "Statement: WRITE PROGRAM\n");
    compile_transfer_operands(c, true);
    if (is_read) {
      emit_transfer_call(c, runtime::kPread, "Program read");
    } else {
      emit_transfer_call(c, runtime::kPwrite, "Program write");
    }
  } else {
    verbose(c, is_read ? "Statement: SY/MAX READ\n" : "Statement: SY/MAX WRITE\n");
    compile_transfer_operands(c, false);
    if (is_read) {
      emit_transfer_call(c, runtime::kSread, "Sy/Max read");
    } else {
      emit_transfer_call(c, runtime::kSwrite, "Sy/Max write");
    }
  }
}

}  // namespace

void compile_read(Compiler& c) { compile_transfer(c, true); }

void compile_write(Compiler& c) { compile_transfer(c, false); }

void compile_print(Compiler& c) {
  verbose(c, "Statement: SY/MAX PRINT\n");
  next_token(c);
  compile_operand(c, 0, ErrorCode::kPortNumberExpected, 1, 4, ErrorCode::kPortNumberOutOfRange);
  emit_push(c, 0, "save port number");
  compile_route(c);
  begin_output_message(c);
  compile_output_message(c);
  finish_output_message(c, 1);
  // PRINT applies no translation, so nothing takes the marks of TON and
  // TOFF off the stack: they are dropped here, above the saved port number.
  if (c.translation_marker_count != 0) {
    const std::uint32_t bytes = 4u * static_cast<std::uint32_t>(c.translation_marker_count);
    emitf(c,
          {encode::kAddaLImmSp, static_cast<std::uint16_t>(bytes >> 16),
           static_cast<std::uint16_t>(bytes & 0xFFFF)},
          "\tadda.l\t#%u,sp\t;drop translation marks\n", static_cast<unsigned>(bytes));
  }
  emit_pop(c, 0, "restore port number");
  emit_jsr(c, runtime::kSprint, "Sy/Max network print");
}

}  // namespace txl::compiler
