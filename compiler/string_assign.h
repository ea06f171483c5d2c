// The string assignment R[n] = description: the message is built in the
// output buffer and copied two characters to a register, the first in the
// high byte, into R[n], R[n+1], ...
#pragma once

#include "compiler/compiler.h"

namespace txl::compiler {

/// At the first token of the description, with the 0-based register number
/// in d0.
void compile_string_assignment(Compiler& c);

}  // namespace txl::compiler
