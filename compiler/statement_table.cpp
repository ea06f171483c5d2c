// The statement table: each statement keyword's handler, by its STMT value.
// A statement is built in by declaring its handler in its own header and
// entering it here.
#include "compiler/assign.h"
#include "compiler/control_flow.h"
#include "compiler/statement.h"

namespace txl::compiler {

const std::array<StatementHandler, kStatementCount> statement_table = [] {
  std::array<StatementHandler, kStatementCount> table{};
  table[kGoto] = compile_goto;
  table[kStop] = compile_stop;
  table[kIf] = compile_if;
  table[kRepeat] = compile_repeat;
  table[kWhile] = compile_while;
  table[kGosub] = compile_gosub;
  table[kReturn] = compile_return;
  table[kFor] = compile_for;
  return table;
}();

const StatementHandler assignment_handler = compile_assignment;

}  // namespace txl::compiler
