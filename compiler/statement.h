// The statement dispatcher.
//
// The compile loop calls `compile_statement` once per statement.  It looks at
// the current token: a label definition and DEFINE are handled here; R[ and
// F[ start an assignment; a statement keyword and ON are looked up in
// `statement_table` by their STMT value.  The handlers live in their own
// files and are entered in the table in statement_table.cpp; any other token
// starts no statement: error 24 "Statement expected".
#pragma once

#include <array>

#include "compiler/compiler.h"
#include "compiler/lexer.h"

namespace txl::compiler {

/// Compiles one statement that starts at the current token and leaves the
/// token after it current.  Errors leave by raise_error.
using StatementHandler = void (*)(Compiler& c);

/// Handlers by STMT value (StatementNumber), one for every statement.
extern const std::array<StatementHandler, kStatementCount> statement_table;

/// Compiles the statement at the current token (see the file comment).
void compile_statement(Compiler& c);

/// Before every statement that emits code: error 54 "Statement is unreachable"
/// when code_reachable is 0, else the line marker of the statement's line.
void check_reachable(Compiler& c);

/// "name:" at the start of a statement: gives the label its address.
void compile_label_definition(Compiler& c);

/// DEFINE in the compile pass: steps over the definition the macro pass made.
void compile_define(Compiler& c);

}  // namespace txl::compiler
