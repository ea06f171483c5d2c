// Network statements: Sy/Max READ and WRITE of register blocks over a route,
// READ PROGRAM and WRITE PROGRAM of the module's own registers through a
// port, and the Sy/Max PRINT of a message.
#pragma once

#include "compiler/compiler.h"

namespace txl::compiler {

/// read -> READ port route local ',' remote ',' count | READ PROGRAM port local ',' remote ',' count
void compile_read(Compiler& c);
/// write -> WRITE port route local ',' remote ',' count | WRITE PROGRAM port local ',' remote ',' count
void compile_write(Compiler& c);
/// print -> PRINT port route description
void compile_print(Compiler& c);

}  // namespace txl::compiler
