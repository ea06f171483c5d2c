// Control-flow statements: GOTO, GOSUB, RETURN, STOP, IF, FOR, WHILE and
// REPEAT.  Each handler is entered at its keyword (the dispatcher has made
// the reachability check and stored the line) and leaves the token after the
// statement current.  Every backward jump and every GOTO and GOSUB calls
// RELINQ first, so that the other channels get their turn.
#pragma once

#include "compiler/compiler.h"

namespace txl::compiler {

/// The label after GOTO (or GOSUB), not consumed: its slot in the label
/// table.  Errors 14 (no label) and 15 (a label never defined).
int read_target_label(Compiler& c);

/// goto -> GOTO label
void compile_goto(Compiler& c);
/// gosub -> GOSUB label
void compile_gosub(Compiler& c);
/// return -> RETURN
void compile_return(Compiler& c);
/// stop -> STOP
void compile_stop(Compiler& c);
/// if -> IF cond (GOTO label | GOSUB label | THEN stmts [ELSE stmts] [ENDIF])
void compile_if(Compiler& c);
/// for -> FOR R[const] = expr (TO | DOWNTO) expr [STEP expr] stmts NEXT
void compile_for(Compiler& c);
/// while -> WHILE cond stmts WEND
void compile_while(Compiler& c);
/// repeat -> REPEAT stmts UNTIL cond
void compile_repeat(Compiler& c);

}  // namespace txl::compiler
