// Macros: -D switches, DEFINE statements and the macro pass that replaces
// every use of a macro name in the text by its value before the compile pass.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "compiler/compiler.h"

namespace txl::compiler {

/// A -D switch.  `args` is the whole command line and `index` the argument
/// that holds -D; a quoted value takes the following arguments up to the one
/// ending in a quote, and `index` is moved past them.  Fatal stops: no "=",
/// no closing quote, a reserved word as name.
void define_from_switch(Compiler& c, const std::vector<std::string>& args, std::size_t& index);

/// The macro pass, from the current token to END or a BADTOKEN: makes the
/// DEFINE macros and expands every macro use.
void macro_pass(Compiler& c);

/// The macro whose name matches an identifier of `length` characters at
/// `position` of source_text (newest first), or -1.
int find_macro(const Compiler& c, std::size_t position, std::size_t length);

}  // namespace txl::compiler
