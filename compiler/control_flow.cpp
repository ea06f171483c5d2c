// Control-flow statements.  Forward branches are word branches with a
// placeholder patched when the target is reached; the backward branches of
// the loops take the short form when the distance allows (emit_branch_back).
// Branches to user labels always carry a word displacement resolved after
// the pass.
#include "compiler/control_flow.h"

#include <cstddef>
#include <cstdint>

#include "compiler/diagnostics.h"
#include "compiler/emitter.h"
#include "compiler/instructions.h"
#include "compiler/int_expr.h"
#include "compiler/lexer.h"
#include "compiler/logical_expr.h"
#include "compiler/runtime.h"
#include "compiler/statement.h"

namespace txl::compiler {

namespace {

void begin_statement(Compiler& c, const char* verbose_name) {
  if (c.settings.verbose) outf(c, "Statement: %s\n", verbose_name);
  next_token(c);
}

void emit_relinquish(Compiler& c) { emit_jsr(c, runtime::kRelinq); }

// GOTO and GOSUB: label -> RELINQ, then bra.w or bsr.w to it.
void jump_to_label(Compiler& c, std::uint16_t op, const char* mnemonic, const char* verb) {
  const int index = read_target_label(c);
  emit_relinquish(c);
  emit_label_branch(c, op, index, "\t%s\tG%04lu\t;%s %s\n", mnemonic, static_cast<unsigned long>(index), verb,
                    c.label_table[static_cast<std::size_t>(index)]->name.c_str());
  next_token(c);
}

// cond -> logical expression into d0, tested: error 52 without one.
void compile_condition(Compiler& c) {
  if (!compile_logical_expr(c, 0)) raise_error(ErrorCode::kLogicalExpressionRequired);
  emit_test_result(c, 0);
}

// Error `missing` at the end of the text, for the construct whose keyword
// starts at `opening`.
[[noreturn]] void raise_unclosed(Compiler& c, std::size_t opening, ErrorCode missing) {
  c.unclosed_start = opening;
  raise_error(missing);
}

// Statements up to the token `end` (not consumed); `missing` at the end of
// the text, for the construct whose keyword starts at `opening`.
void compile_block(Compiler& c, TokenType end, ErrorCode missing, std::size_t opening) {
  while (c.token_type != end) {
    if (c.token_type == TokenType::END) raise_unclosed(c, opening, missing);
    compile_statement(c);
  }
}

bool on_line(const Compiler& c, int line) { return c.token_type != TokenType::END && c.token_line == line; }

// The ELSE of an IF: the false branch at `placeholder` is aimed past the
// branch that skips the else part, which becomes the new placeholder.
// Returns the label of the new branch's target.
unsigned compile_else(Compiler& c, ForwardBranch& placeholder, unsigned false_label) {
  c.code_reachable = true;
  next_token(c);
  patch_displacement(c, placeholder, 4);
  const unsigned end_label = take_local_labels(c, 1);
  placeholder =
      emit_forward_branch(c, encode::bcc_word(encode::kBra), "\tbra.w\tL%05u\t;skip else part\n", end_label);
  listf(c, "L%05u:\t\t\t;else part\n", false_label);
  return end_label;
}

}  // namespace

int read_target_label(Compiler& c) {
  if (c.token_type != TokenType::LABEL) raise_error(ErrorCode::kLabelExpectedAfterGoto);
  const int index = c.token_value;
  if (index < 0 || !c.label_table[static_cast<std::size_t>(index)]->defined)
    raise_error(ErrorCode::kGotoUndefinedLabel);
  return index;
}

void compile_goto(Compiler& c) {
  begin_statement(c, "GOTO");
  jump_to_label(c, encode::bcc_word(encode::kBra), "bra.w", "goto");
  c.code_reachable = false;
}

void compile_gosub(Compiler& c) {
  begin_statement(c, "GOSUB");
  jump_to_label(c, encode::bcc_word(encode::kBsr), "bsr.w", "gosub");
}

void compile_return(Compiler& c) {
  begin_statement(c, "RETURN");
  emitf(c, {encode::kRts}, "\trts\n");
  c.code_reachable = false;
}

void compile_stop(Compiler& c) {
  begin_statement(c, "STOP");
  emit_jsr(c, runtime::kHalt, "stop statement");
  c.code_reachable = false;
}

void compile_if(Compiler& c) {
  const std::size_t opening = c.token_start;
  begin_statement(c, "IF");
  compile_condition(c);
  unsigned label = take_local_labels(c, 1);
  ForwardBranch placeholder =
      emit_forward_branch(c, encode::bcc_word(encode::kBeq), "\tbeq.w\tL%05u\t;expr is false\n", label);
  if (c.token_type == TokenType::STMT && (c.token_value == kGoto || c.token_value == kGosub)) {
    compile_statement(c);
  } else if (c.token_type == TokenType::THEN) {
    const int then_line = c.token_line;
    next_token(c);
    if (on_line(c, then_line)) {
      // One-line form: the statements of the THEN line.
      while (on_line(c, then_line) && c.token_type != TokenType::ELSE) compile_statement(c);
      if (c.token_type == TokenType::ELSE) {
        label = compile_else(c, placeholder, label);
        if (!on_line(c, then_line)) raise_error(ErrorCode::kEmptyElse);
        while (on_line(c, then_line)) compile_statement(c);
      }
    } else {
      // Block form, closed by ENDIF.
      while (c.token_type != TokenType::ENDIF && c.token_type != TokenType::ELSE) {
        if (c.token_type == TokenType::END) raise_unclosed(c, opening, ErrorCode::kMissingEndif);
        compile_statement(c);
      }
      if (c.token_type == TokenType::ELSE) {
        label = compile_else(c, placeholder, label);
        compile_block(c, TokenType::ENDIF, ErrorCode::kMissingEndif, opening);
      }
      next_token(c);
    }
  } else {
    raise_error(ErrorCode::kIfContinuationExpected);
  }
  c.code_reachable = true;
  listf(c, "L%05u:\t\t\t;endif\n", label);
  patch_displacement(c, placeholder);
}

void compile_for(Compiler& c) {
  const std::size_t opening = c.token_start;
  begin_statement(c, "FOR");
  const unsigned a = take_local_labels(c, 4);
  expect(c, TokenType::RSUB, ErrorCode::kForRegisterExpected);
  // The register number must be constant; its code is dropped.
  const std::uint32_t number_position = c.code_position;
  if (!compile_int_expr(c, 0) || !c.const_known) raise_error(ErrorCode::kConstantRegisterNumberRequired);
  const std::int32_t reg = c.const_value;
  c.code_position = number_position;
  check_register_number(c);
  expect(c, TokenType::RBRACKET, ErrorCode::kRightBracketMissing);
  expect(c, TokenType::EQUAL, ErrorCode::kForEqualExpected);
  if (!compile_int_expr(c, 0)) raise_error(ErrorCode::kForExpressionExpected);
  if (c.token_type != TokenType::TO) raise_error(ErrorCode::kToExpected);
  const bool upward = c.token_value > 0;
  next_token(c);

  const auto counter = static_cast<std::uint16_t>(reg - 1);
  emitf(c, {encode::move_w_imm(1), counter}, "\tmove.w\t#%d,d1\t;for counter register\n", reg - 1);
  emit_jsr(c, runtime::kRset, "set initial value");
  const ForwardBranch to_top =
      emit_forward_branch(c, encode::bcc_word(encode::kBra), "\tbra.w\tL%05u\n", a + 2);

  // The step added and stored, then the end test.
  list_local_label(c, a);
  const std::uint32_t add_step = c.code_position;
  emitf(c, {encode::add_w(1, 0)}, "\tadd.w\td1,d0\t;add step value\n");
  emitf(c, {encode::move_w(0, 2)}, "\tmove.w\td0,d2\t;save new value\n");
  emitf(c, {encode::move_w_imm(1), counter}, "\tmove.w\t#%d,d1\t;for counter register\n", reg - 1);
  emit_jsr(c, runtime::kRset, "save new register value");
  emitf(c, {encode::move_w(2, 0)}, "\tmove.w\td2,d0\t;restore new value\n");
  if (!compile_int_expr(c, 1)) raise_error(ErrorCode::kForExpressionExpected);
  emitf(c, {encode::cmp_w(1, 0)}, "\tcmp.w\td1,d0\t;compare to end value\n");
  const ForwardBranch to_end =
      upward ? emit_forward_branch(c, encode::bcc_word(encode::kBgt), "\tbgt.w\tL%05u\n", a + 3)
             : emit_forward_branch(c, encode::bcc_word(encode::kBlt), "\tblt.w\tL%05u\n", a + 3);
  const ForwardBranch to_body =
      emit_forward_branch(c, encode::bcc_word(encode::kBra), "\tbra.w\tL%05u\n", a + 2);

  // NEXT comes here: the register read back and the step loaded.
  list_local_label(c, a + 1);
  const std::uint32_t next_step = c.code_position;
  emit_push_immediate(c, reg, static_cast<std::uint16_t>(reg), "push register number");
  emit_jsr(c, runtime::kRsub, "get register value");
  if (c.token_type == TokenType::STEP) {
    next_token(c);
    if (!compile_int_expr(c, 0)) raise_error(ErrorCode::kForExpressionExpected);
  } else {
    emitf(c, {encode::move_w_imm(0), static_cast<std::uint16_t>(upward ? 1 : 0xFFFF)},
          "\tmove.w\t#%d,d0\t;step\n", upward ? 1 : -1);
  }
  emit_pop(c, 1, "retrieve current reg value");
  emit_branch_back(c, encode::bcc_word(encode::kBra), add_step, a);
  listf(c, "L%05u:\t\t\t;top of for\n", a + 2);
  patch_displacement(c, to_top);
  patch_displacement(c, to_body);

  compile_block(c, TokenType::NEXT, ErrorCode::kMissingNext, opening);
  next_token(c);
  c.code_reachable = true;
  emit_line_marker(c);
  emit_relinquish(c);
  emit_branch_back(c, encode::bcc_word(encode::kBra), next_step, a + 1);
  listf(c, "L%05u:\t\t\t;endfor\n", a + 3);
  patch_displacement(c, to_end);
}

void compile_while(Compiler& c) {
  const std::size_t opening = c.token_start;
  begin_statement(c, "WHILE");
  const unsigned a = take_local_labels(c, 2);
  listf(c, "\nL%05u:", a);
  const std::uint32_t top = c.code_position;
  compile_condition(c);
  const ForwardBranch to_end =
      emit_forward_branch(c, encode::bcc_word(encode::kBeq), "\tbeq.w\tL%05u\t;expr is false\n", a + 1);
  compile_block(c, TokenType::WEND, ErrorCode::kMissingWend, opening);
  next_token(c);
  emit_relinquish(c);
  emit_branch_back(c, encode::bcc_word(encode::kBra), top, a, "to top of while");
  c.code_reachable = true;
  listf(c, "L%05u:\t\t\t;end of while\n", a + 1);
  patch_displacement(c, to_end);
}

void compile_repeat(Compiler& c) {
  const std::size_t opening = c.token_start;
  begin_statement(c, "REPEAT");
  const unsigned a = take_local_labels(c, 1);
  listf(c, "\nL%05u:", a);
  const std::uint32_t top = c.code_position;
  compile_block(c, TokenType::UNTIL, ErrorCode::kMissingUntil, opening);
  next_token(c);
  emit_relinquish(c);
  compile_condition(c);
  emit_branch_back(c, encode::bcc_word(encode::kBeq), top, a, "expr is false");
  c.code_reachable = true;
}

}  // namespace txl::compiler
