// The two passes over the loaded text: the macro pass, then the compile pass
// with the closing halt and the label checks.
#pragma once

#include "compiler/compiler.h"

namespace txl::compiler {

/// Runs both passes over the loaded text and returns the error count.  The
/// code is left in c.code (c.code_position bytes), the listing written to
/// c.listing when one is open.
int run_passes(Compiler& c);

}  // namespace txl::compiler
