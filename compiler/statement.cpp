// The statement dispatcher, the label definition and DEFINE in the compile
// pass.  compile_statement -> label ':' | DEFINE name '=' value
//                           | R[ ... | F[ ...          (compile_assignment)
//                           | STMT ... | ON event ...  (statement_table)
#include "compiler/statement.h"

#include "compiler/assign.h"
#include "compiler/diagnostics.h"
#include "compiler/emitter.h"

namespace txl::compiler {

namespace {

// The table's handler for a statement number; error 24 for a number outside
// the table.
StatementHandler handler_for(std::int32_t number) {
  if (number < 0 || static_cast<std::size_t>(number) >= kStatementCount)
    raise_error(ErrorCode::kStatementExpected);
  return statement_table[static_cast<std::size_t>(number)];
}

}  // namespace

void check_reachable(Compiler& c) {
  if (!c.code_reachable) raise_error(ErrorCode::kStatementUnreachable);
  emit_line_marker(c);
}

void compile_statement(Compiler& c) {
  switch (c.token_type) {
    case TokenType::RSUB:
    case TokenType::FSUB: {
      check_reachable(c);
      compile_assignment(c);
      return;
    }
    case TokenType::STMT: {
      const StatementHandler handler = handler_for(c.token_value);
      check_reachable(c);
      handler(c);
      return;
    }
    case TokenType::ON: {
      // ON RECEIVE, ON TIMEOUT, ON CHANGE: the event word alone is an error.
      if (c.token_value != 0) raise_error(ErrorCode::kOnMissing);
      next_token(c);
      if (c.token_type != TokenType::ON || c.token_value == 0) raise_error(ErrorCode::kOnParameterExpected);
      const StatementHandler handler = handler_for(c.token_value);
      check_reachable(c);
      handler(c);
      return;
    }
    case TokenType::LABEL:
      compile_label_definition(c);
      return;
    case TokenType::DEFINE:
      compile_define(c);
      return;
    default:
      raise_error(ErrorCode::kStatementExpected);
  }
}

void compile_label_definition(Compiler& c) {
  if (c.settings.verbose) outf(c, "LABEL\n");
  if (c.token_value < 0) raise_error(ErrorCode::kColonMissingAfterLabel);
  LabelRecord& label = *c.label_table[static_cast<std::size_t>(c.token_value)];
  listf(c, "G%04lu:\t\t\t;%s\n", static_cast<unsigned long>(c.token_value), label.name.c_str());
  if (label.has_address) raise_error(ErrorCode::kDuplicateLabel);
  label.has_address = true;
  label.address = c.code_position;
  label.reached = label.reached || c.code_reachable;
  label.definition_line = c.token_line;
  next_token(c);
  expect(c, TokenType::COLON, ErrorCode::kColonMissingAfterLabel);
  c.code_reachable = true;
}

void compile_define(Compiler& c) {
  if (c.settings.verbose) outf(c, "DEFINE\n");
  next_token(c);
  const bool named = c.token_type == TokenType::MACRO;
  const std::int32_t macro = c.token_value;
  const int name_line = c.token_line;
  next_token(c);
  const MacroDefinition* m = named ? &c.macros[static_cast<std::size_t>(macro)] : nullptr;
  if (c.token_type == TokenType::EQUAL && m != nullptr && m->from_define && m->value_start == c.cursor) {
    skip_to(c, c.cursor + m->skip_count);
  } else if (c.token_type == TokenType::END || c.token_line != name_line) {
    return;  // the next statement has begun
  } else {
    // A definition the macro pass rejected (and reported) or never reached:
    // there is no recorded length, so the rest of its line goes with it.
    c.cursor = c.token_start;
    while (c.cursor < c.source_text.size() && c.source_text[c.cursor] != '\n') ++c.cursor;
  }
  next_token(c);
}

}  // namespace txl::compiler
