// The statement table: each statement keyword's handler, by its STMT value.
// A statement is added by declaring its handler in its own header and
// entering it here; a statement number without its row stops the build.
#include <algorithm>

#include "compiler/assign.h"
#include "compiler/control_flow.h"
#include "compiler/events.h"
#include "compiler/network.h"
#include "compiler/settings.h"
#include "compiler/statement.h"

namespace txl::compiler {

namespace {

struct Row {
  StatementNumber number;
  StatementHandler handler;
};

constexpr Row kRows[] = {
    {kGoto, compile_goto},
    {kStop, compile_stop},
    {kIf, compile_if},
    {kRepeat, compile_repeat},
    {kWhile, compile_while},
    {kGosub, compile_gosub},
    {kReturn, compile_return},
    {kFor, compile_for},
    {kTransmit, compile_transmit},
    {kOnReceive, compile_on_receive},
    {kOnTimeout, compile_on_timeout},
    {kOnChange, compile_on_change},
    {kWait, compile_wait},
    {kTranslate, compile_translate},
    {kSet, compile_set},
    {kDelay, compile_delay},
    {kRts, compile_rts},
    {kClear, compile_clear},
    {kToggle, compile_toggle},
    {kRead, compile_read},
    {kWrite, compile_write},
    {kPrint, compile_print},
};

// Each statement number in exactly one row.
constexpr bool covers_every_statement() {
  std::array<bool, kStatementCount> seen{};
  for (const Row& row : kRows) {
    if (row.number < 0 || static_cast<std::size_t>(row.number) >= kStatementCount || seen[row.number]) {
      return false;
    }
    seen[row.number] = true;
  }
  return std::ranges::all_of(seen, [](bool b) { return b; });
}
static_assert(covers_every_statement(), "every statement number has one handler");

}  // namespace

const std::array<StatementHandler, kStatementCount> statement_table = [] {
  std::array<StatementHandler, kStatementCount> table{};
  for (const Row& row : kRows) table[static_cast<std::size_t>(row.number)] = row.handler;
  return table;
}();

}  // namespace txl::compiler
