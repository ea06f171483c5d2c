// Event and timing statements: TRANSMIT, ON RECEIVE, ON TIMEOUT, ON CHANGE,
// WAIT, DELAY, RTS and TRANSLATE.  Each handler is entered at its keyword
// (for ON statements at the event word), after the reachability check and
// the line store, and leaves the token after the statement current.
#pragma once

#include "compiler/compiler.h"

namespace txl::compiler {

/// transmit -> TRANSMIT description
void compile_transmit(Compiler& c);
/// on_receive -> ON RECEIVE pattern (GOTO label | RETURN)
void compile_on_receive(Compiler& c);
/// on_timeout -> ON TIMEOUT expr (GOTO label | RETURN)
void compile_on_timeout(Compiler& c);
/// on_change -> ON CHANGE R[ expr ] [ '&' expr | '.' bit | '.' '(' expr ')' ] (GOTO label | RETURN)
void compile_on_change(Compiler& c);
/// wait -> WAIT
void compile_wait(Compiler& c);
/// delay -> DELAY expr
void compile_delay(Compiler& c);
/// rts -> RTS '=' cond
void compile_rts(Compiler& c);
/// translate -> TRANSLATE k ':' "from" '=' "to"
void compile_translate(Compiler& c);

}  // namespace txl::compiler
