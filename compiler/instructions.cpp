// The shared instruction helpers: one listing line and its words each.
#include "compiler/instructions.h"

#include <cstdarg>
#include <cstdio>

#include "compiler/emitter.h"
#include "compiler/runtime.h"

namespace txl::compiler {

void emit_moveq(Compiler& c, long value, int n, const char* comment) {
  emitf(c, {encode::moveq(static_cast<int>(value), n)}, "\tmoveq\t#%ld,d%d\t;%s\n", value, n, comment);
}

void emit_load_constant(Compiler& c, long value, int n) {
  if (value >= -128 && value <= 127) {
    emit_moveq(c, value, n, "load constant");
  } else {
    emitf(c, {encode::move_w_imm(n), static_cast<std::uint16_t>(value & 0xFFFF)},
          "\tmove.w\t#%ld,d%d\t;load constant\n", value, n);
  }
}

void emit_push(Compiler& c, int n, const char* comment) {
  emitf(c, {encode::push_w(n)}, "\tmove.w\td%d,-(sp)\t;%s\n", n, comment);
}

void emit_pop(Compiler& c, int n, const char* comment) {
  emitf(c, {encode::pop_w(n)}, "\tmove.w\t(sp)+,d%d\t;%s\n", n, comment);
}

void emit_push_immediate(Compiler& c, long listed, std::uint16_t value, const char* comment) {
  emitf(c, {encode::kPushImmediate, value}, "\tmove.w\t#%ld,-(sp)\t;%s\n", listed, comment);
}

void emit_register_read(Compiler& c, int n) {
  emit_push(c, n, "push register number");
  emit_jsr(c, runtime::kRsub, "get register value");
  emit_pop(c, n, "retrieve reg contents");
}

void emit_test_result(Compiler& c, int n) {
  emitf(c, {encode::btst_imm(n), 0x0000}, "\tbtst\t#0,d%d\t;test result of logical expr\n", n);
}

void emit_bit_number_check(Compiler& c, int m) {
  emitf(c, {encode::subq_w(1, m)}, "\tsubq.w\t#1,d%d\t;bit number 1 based\n", m);
  emitf(c, {encode::chk_w_imm(m), 0x000F}, "\tchk.w\t#15,d%d\t;check bit number\n", m);
}

void emit_store_register(Compiler& c, const char* comment) {
  emitf(c, {encode::kExgD0D1}, "\texg\td0,d1\n");
  emit_jsr(c, runtime::kRset, comment == nullptr ? std::string_view{} : std::string_view{comment});
}

void emit_float_frame_open(Compiler& c) {
  emitf(c, {encode::kLinkA6, 0xFFE0}, "\tlink\ta6,#-32\t;allocate fp registers\n");
}

void emit_float_frame_close(Compiler& c) {
  emitf(c, {encode::kUnlkA6}, "\tunlk\ta6\t;deallocate fp registers\n");
}

void emit_float_op(Compiler& c, std::uint16_t op, const char* format, ...) {
  emitf(c, {encode::trap(runtime::kFloatTrap)}, "\ttrap\t#1\t;floating point call\n");
  if (c.listing != nullptr) {
    char comment[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(comment, sizeof comment, format, args);
    va_end(args);
    listf(c, "\t.word\t$%04X\t;%s\n", op, comment);
  }
  emit_word(c, op);
}

}  // namespace txl::compiler
