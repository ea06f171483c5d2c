// The string assignment.  The copy loop runs once for 0 to 2 characters and
// once more for every further two; an odd last character is followed by a 0
// byte, and an empty string still writes one register.
#include "compiler/string_assign.h"

#include <cstdint>

#include "compiler/diagnostics.h"
#include "compiler/emitter.h"
#include "compiler/instructions.h"
#include "compiler/message_out.h"
#include "compiler/runtime.h"

namespace txl::compiler {

void compile_string_assignment(Compiler& c) {
  if (c.settings.verbose) outf(c, "  STRING ASSIGNMENT\n");
  emit_push(c, 0, "save reg number");
  begin_output_message(c);
  compile_output_message(c);
  finish_output_message(c, 2);
  emit_output_translation(c);
  emit_pop(c, 1, "pop reg number");
  emitf(c, {encode::movea_l_from_a5(0), runtime::kOutput.offset}, "\tmove.l\tOUTPUT(a5),a0\t;copy string\n");
  const unsigned a = take_local_labels(c, 2);
  const std::uint32_t top = place_label(c, a);
  emitf(c, {encode::move_w_postinc(0, 0)}, "\tmove.w\t(a0)+,d0\t;copy 2 bytes\n");
  emitf(c, {encode::cmpi_w(2), 0x0001}, "\tcmp.w\t#1,d2\t;check if last byte valid\n");
  const ShortBranch valid = emit_short_branch(c, encode::kBne, "\tbne.s\tL%05u\n", a + 1);
  emitf(c, {encode::clr_b(0)}, "\tclr.b\td0\t;clear invalid byte\n");
  listf(c, "\t.opt\tnopc\n");
  place_label(c, a + 1, {valid});
  emitf(c, {encode::kJsrAbsW, runtime::kRset.address}, "\tjsr\tRSET\n\t.opt\tpcf\n");
  emitf(c, {encode::addq_w(1, 1)}, "\taddq.w\t#1,d1\t;increment register number\n");
  emitf(c, {encode::subq_w(2, 2)}, "\tsubq.w\t#2,d2\n");
  emitf(c, {encode::bcc_short(encode::kBhi, static_cast<int>(top - c.code_position - 2))}, "\tbhi\tL%05u\n",
        a);
}

}  // namespace txl::compiler
