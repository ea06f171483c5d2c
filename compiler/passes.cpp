// The passes.  The macro pass reads the whole text once, making macros and
// expanding their uses; the compile pass then calls the statement dispatcher
// until the end of the text.  A statement error comes back to the compile
// loop as a CompileError, is reported, and compiling resumes at the next
// resumption point.  After the pass the closing halt is emitted (when the end
// can be reached and there were no errors) and the label fixups resolved.
#include "compiler/passes.h"

#include "compiler/diagnostics.h"
#include "compiler/emitter.h"
#include "compiler/lexer.h"
#include "compiler/macros.h"
#include "compiler/statement.h"

namespace txl::compiler {

namespace {

void preprocess_pass(Compiler& c) {
  const std::size_t saved_cursor = c.cursor;
  const int saved_line = c.line;
  c.error_count = 0;
  c.local_label_counter = 1;
  c.last_marked_line = 0;
  if (c.settings.verbose) outf(c, "------------------preprocess---------------------\n");
  next_token(c);
  macro_pass(c);
  c.cursor = saved_cursor;
  c.line = saved_line;
}

void compile_pass(Compiler& c) {
  if (c.settings.verbose) outf(c, "------------------compile-----------------------\n");
  c.line = 1;
  c.max_translation_growth = 0;
  c.code_reachable = true;
  c.compile_pass = true;
  c.open_comment = std::string::npos;
  next_token(c);
  listf(c, "\t.include \"txlinc.asm\"\n\t;\nSTART:");
  while (c.token_type != TokenType::END) {
    // A habit noted in a statement that compiled is forgotten, unless it is
    // where this statement starts (a "+" after a message).
    if (c.habit && c.habit->position < c.token_start) c.habit.reset();
    try {
      compile_statement(c);
    } catch (const CompileError& e) {
      report_error(c, e.code, true);
    }
  }
  if (c.open_comment != std::string::npos) report_open_comment(c);
  c.compile_pass = false;
}

void closing_halt(Compiler& c) {
  if (!c.code_reachable || c.error_count != 0) return;
  emit_line_marker(c);
  emit_jsr(c, runtime::kHalt, "end of source code");
}

// Writes every label's displacements and checks that each label used is
// defined and each defined label can be reached.  Every slot is visited, not
// only those up to the first empty one, so that no label can be left with an
// unwritten displacement whatever order the slots were freed in.
void resolve_labels(Compiler& c) {
  for (std::size_t slot = 0; slot < kLabelSlots; ++slot) {
    if (c.label_table[slot] == nullptr) continue;
    LabelRecord& label = *c.label_table[slot];
    if (c.settings.verbose) {
      outf(c, "Fixups for %s. Address = %#x\n", label.name.c_str(), static_cast<unsigned>(label.address));
    }
    for (const LabelRecord::Fixup& fixup : label.fixups) {
      if (!label.defined) {
        report_label_error(c, c.line, label.name, "used but not defined.");
        break;
      }
      put_displacement(c, fixup.position, std::int64_t{label.address} - fixup.position, fixup.line);
    }
    if (label.defined && !label.reached)
      report_label_error(c, label.definition_line, label.name, "is unreachable.");
    c.label_table[slot].reset();
  }
}

}  // namespace

int run_passes(Compiler& c) {
  preprocess_pass(c);
  compile_pass(c);
  closing_halt(c);
  resolve_labels(c);
  listf(c, "\t;\n\t.end\n");
  return c.error_count;
}

}  // namespace txl::compiler
