// Instruction helpers shared by the expression and statement compilers.
//
// Each helper writes one instruction (or one fixed short sequence): the
// listing line, when a listing is open, and its words.  The encodings live
// here and in the `encode` functions only, so a wrong opcode is mended in one
// place.  Register arguments are data register numbers 0..7; the listing
// comments are passed without their leading ";".
#pragma once

#include <cstdint>

#include "compiler/compiler.h"

namespace txl::compiler {

/// Encodings of the register-to-register forms, source register m, destination n.
namespace encode {
constexpr std::uint16_t dreg(int n) { return static_cast<std::uint16_t>(n << 9); }
constexpr std::uint16_t moveq(int value, int n) {
  return static_cast<std::uint16_t>(0x7000 | dreg(n) | (value & 0xFF));
}
constexpr std::uint16_t add_w(int m, int n) { return static_cast<std::uint16_t>(0xD040 | dreg(n) | m); }
constexpr std::uint16_t sub_w(int m, int n) { return static_cast<std::uint16_t>(0x9040 | dreg(n) | m); }
constexpr std::uint16_t muls(int m, int n) { return static_cast<std::uint16_t>(0xC1C0 | dreg(n) | m); }
constexpr std::uint16_t mulu(int m, int n) { return static_cast<std::uint16_t>(0xC0C0 | dreg(n) | m); }
constexpr std::uint16_t divs(int m, int n) { return static_cast<std::uint16_t>(0x81C0 | dreg(n) | m); }
constexpr std::uint16_t divu(int m, int n) { return static_cast<std::uint16_t>(0x80C0 | dreg(n) | m); }
constexpr std::uint16_t and_w(int m, int n) { return static_cast<std::uint16_t>(0xC040 | dreg(n) | m); }
constexpr std::uint16_t or_w(int m, int n) { return static_cast<std::uint16_t>(0x8040 | dreg(n) | m); }
constexpr std::uint16_t eor_w(int m, int n) { return static_cast<std::uint16_t>(0xB140 | dreg(m) | n); }
constexpr std::uint16_t lsl_w(int m, int n) { return static_cast<std::uint16_t>(0xE168 | dreg(m) | n); }
constexpr std::uint16_t lsr_w(int m, int n) { return static_cast<std::uint16_t>(0xE068 | dreg(m) | n); }
/// lsr.w #count,dN for count 1..8 (8 is encoded as 0).
constexpr std::uint16_t lsr_w_imm(int count, int n) {
  return static_cast<std::uint16_t>(0xE048 | dreg(count % 8) | n);
}
constexpr std::uint16_t cmp_w(int m, int n) { return static_cast<std::uint16_t>(0xB040 | dreg(n) | m); }
constexpr std::uint16_t push_w(int n) { return static_cast<std::uint16_t>(0x3F00 | n); }
constexpr std::uint16_t pop_w(int n) { return static_cast<std::uint16_t>(0x301F | dreg(n)); }
constexpr std::uint16_t move_w_imm(int n) { return static_cast<std::uint16_t>(0x303C | dreg(n)); }
constexpr std::uint16_t addq_w(int value, int n) {
  return static_cast<std::uint16_t>(0x5040 | dreg(value % 8) | n);
}
constexpr std::uint16_t subq_w(int value, int n) {
  return static_cast<std::uint16_t>(0x5140 | dreg(value % 8) | n);
}
constexpr std::uint16_t chk_w_imm(int n) { return static_cast<std::uint16_t>(0x41BC | dreg(n)); }
constexpr std::uint16_t btst_imm(int n) { return static_cast<std::uint16_t>(0x0800 | n); }
constexpr std::uint16_t neg_w(int n) { return static_cast<std::uint16_t>(0x4440 | n); }
constexpr std::uint16_t not_w(int n) { return static_cast<std::uint16_t>(0x4640 | n); }
constexpr std::uint16_t swap(int n) { return static_cast<std::uint16_t>(0x4840 | n); }
constexpr std::uint16_t ext_l(int n) { return static_cast<std::uint16_t>(0x48C0 | n); }
constexpr std::uint16_t tst_w(int n) { return static_cast<std::uint16_t>(0x4A40 | n); }
/// Bcc.b with an 8-bit displacement; condition codes as in the processor manual.
constexpr std::uint16_t bcc_short(int condition, int displacement) {
  return static_cast<std::uint16_t>(0x6000 | (condition << 8) | (displacement & 0xFF));
}
/// Bcc.w: the opcode word, a 16-bit displacement follows.
constexpr std::uint16_t bcc_word(int condition) {
  return static_cast<std::uint16_t>(0x6000 | (condition << 8));
}
/// and.l #imm,dN: the opcode word, the 32-bit immediate follows.
constexpr std::uint16_t andi_l(int n) { return static_cast<std::uint16_t>(0x0280 | n); }
/// move.w dM,dN
constexpr std::uint16_t move_w(int m, int n) { return static_cast<std::uint16_t>(0x3000 | dreg(n) | m); }
/// move.l aM,dN
constexpr std::uint16_t move_l_areg(int m, int n) { return static_cast<std::uint16_t>(0x2008 | dreg(n) | m); }
/// sub.l aM,dN
constexpr std::uint16_t sub_l_areg(int m, int n) { return static_cast<std::uint16_t>(0x9088 | dreg(n) | m); }
/// dbf dN: the opcode word, a 16-bit displacement back follows.
constexpr std::uint16_t dbf(int n) { return static_cast<std::uint16_t>(0x51C8 | n); }
/// lea d16(pc),aN: the opcode word, the displacement follows.
constexpr std::uint16_t lea_pc(int n) { return static_cast<std::uint16_t>(0x41FA | dreg(n)); }
/// The bit operations on a data register dN with the bit number as an
/// immediate word after the opcode, or in data register dM.
enum class BitOp { kChange = 1, kClear = 2, kSet = 3 };
constexpr std::uint16_t bit_imm(BitOp op, int n) {
  return static_cast<std::uint16_t>(0x0800 | (static_cast<int>(op) << 6) | n);
}
constexpr std::uint16_t bit_dyn(BitOp op, int m, int n) {
  return static_cast<std::uint16_t>(0x0100 | dreg(m) | (static_cast<int>(op) << 6) | n);
}
inline constexpr int kBra = 0x0, kBsr = 0x1, kBhi = 0x2, kBcs = 0x5, kBne = 0x6, kBeq = 0x7, kBpl = 0xA,
                     kBge = 0xC, kBlt = 0xD, kBgt = 0xE, kBle = 0xF;
inline constexpr std::uint16_t kExgD0D1 = 0xC141;
inline constexpr std::uint16_t kRts = 0x4E75;
inline constexpr std::uint16_t kLinkA6 = 0x4E56;
inline constexpr std::uint16_t kUnlkA6 = 0x4E5E;
inline constexpr std::uint16_t kPushImmediate = 0x3F3C;  // move.w #imm,-(sp)

static_assert(moveq(1, 0) == 0x7001 && add_w(1, 0) == 0xD041 && eor_w(1, 0) == 0xB340);
static_assert(lsr_w_imm(8, 3) == 0xE04B && lsr_w_imm(7, 0) == 0xEE48 && subq_w(1, 0) == 0x5340);
static_assert(move_w(3, 1) == 0x3203 && move_l_areg(0, 2) == 0x2408 && sub_l_areg(2, 1) == 0x928A);
static_assert(dbf(1) == 0x51C9 && lea_pc(1) == 0x43FA && bit_imm(BitOp::kSet, 0) == 0x08C0);
static_assert(bit_dyn(BitOp::kClear, 2, 0) == 0x0580 && bit_dyn(BitOp::kSet, 2, 1) == 0x05C1);
static_assert(cmp_w(1, 0) == 0xB041 && chk_w_imm(2) == 0x45BC && addq_w(1, 1) == 0x5241);
}  // namespace encode

/// "\tmoveq\t#<value>,d<n>\t;<comment>\n"
void emit_moveq(Compiler& c, long value, int n, const char* comment);

/// A literal into dN: moveq for -128..127, else move.w #value ("load constant").
void emit_load_constant(Compiler& c, long value, int n);

/// "\tmove.w\td<n>,-(sp)\t;<comment>\n"
void emit_push(Compiler& c, int n, const char* comment);

/// "\tmove.w\t(sp)+,d<n>\t;<comment>\n"
void emit_pop(Compiler& c, int n, const char* comment);

/// "\tmove.w\t#<listed>,-(sp)\t;<comment>\n" with the word value.
void emit_push_immediate(Compiler& c, long listed, std::uint16_t value, const char* comment);

/// The register read: push dN, call RSUB, pop the register's contents into dN.
void emit_register_read(Compiler& c, int n);

/// "\tbtst\t#0,d<n>\t;test result of logical expr\n"
void emit_test_result(Compiler& c, int n);

/// "\tsubq.w\t#1,d<m>\t;bit number 1 based\n" and "\tchk.w\t#15,d<m>\t;check bit number\n".
void emit_bit_number_check(Compiler& c, int m);

/// "\texg\td0,d1\n" then the call of RSET listed with `comment` (none when null).
void emit_store_register(Compiler& c, const char* comment);

/// The floating-point scratch frame: "\tlink\ta6,#-32\t;allocate fp registers\n".
void emit_float_frame_open(Compiler& c);
/// "\tunlk\ta6\t;deallocate fp registers\n"
void emit_float_frame_close(Compiler& c);

/// One emulator call: "\ttrap\t#1\t;floating point call\n" then the
/// operation word, listed "\t.word\t$%04X\t;<printf-style comment>\n".
void emit_float_op(Compiler& c, std::uint16_t op, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace txl::compiler
