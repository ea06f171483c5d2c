// The statement table: each statement keyword's handler, by its STMT value.
// A statement is built in by declaring its handler in its own header and
// entering it here.
#include "compiler/statement.h"

namespace txl::compiler {

const std::array<StatementHandler, kStatementCount> statement_table = [] {
  std::array<StatementHandler, kStatementCount> table{};
  return table;
}();

const StatementHandler assignment_handler = nullptr;

}  // namespace txl::compiler
