// The statement table: each statement keyword's handler, by its STMT value.
// A statement is added by declaring its handler in its own header and
// entering it here; a row left empty stops the build.
#include <algorithm>

#include "compiler/assign.h"
#include "compiler/control_flow.h"
#include "compiler/events.h"
#include "compiler/network.h"
#include "compiler/settings.h"
#include "compiler/statement.h"

namespace txl::compiler {

namespace {

constexpr std::array<StatementHandler, kStatementCount> kHandlers = [] {
  std::array<StatementHandler, kStatementCount> table{};
  table[kGoto] = compile_goto;
  table[kStop] = compile_stop;
  table[kIf] = compile_if;
  table[kRepeat] = compile_repeat;
  table[kWhile] = compile_while;
  table[kGosub] = compile_gosub;
  table[kReturn] = compile_return;
  table[kFor] = compile_for;
  table[kTransmit] = compile_transmit;
  table[kOnReceive] = compile_on_receive;
  table[kOnTimeout] = compile_on_timeout;
  table[kOnChange] = compile_on_change;
  table[kWait] = compile_wait;
  table[kTranslate] = compile_translate;
  table[kSet] = compile_set;
  table[kDelay] = compile_delay;
  table[kRts] = compile_rts;
  table[kClear] = compile_clear;
  table[kToggle] = compile_toggle;
  table[kRead] = compile_read;
  table[kWrite] = compile_write;
  table[kPrint] = compile_print;
  return table;
}();
static_assert(std::ranges::none_of(kHandlers, [](StatementHandler h) { return h == nullptr; }),
              "every statement number has its handler");

}  // namespace

const std::array<StatementHandler, kStatementCount> statement_table = kHandlers;

}  // namespace txl::compiler
