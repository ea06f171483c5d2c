// Module-setting statements: SET (port parameters, the light, a timer
// deadline, a register bit), CLEAR and TOGGLE (a register bit, the light).
#pragma once

#include "compiler/compiler.h"

namespace txl::compiler {

/// set -> SET R[ expr ] '.' bit | SET param value { param value }
///      | SET TIMER R[ expr ] expr
void compile_set(Compiler& c);
/// clear -> CLEAR R[ expr ] '.' bit
void compile_clear(Compiler& c);
/// toggle -> TOGGLE LIGHT | TOGGLE R[ expr ] '.' bit
void compile_toggle(Compiler& c);

}  // namespace txl::compiler
