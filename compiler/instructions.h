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
/// Immediate forms: the opcode word, the immediate word follows.
constexpr std::uint16_t or_w_imm(int n) { return static_cast<std::uint16_t>(0x807C | dreg(n)); }
constexpr std::uint16_t and_w_imm(int n) { return static_cast<std::uint16_t>(0xC07C | dreg(n)); }
constexpr std::uint16_t eori_w(int n) { return static_cast<std::uint16_t>(0x0A40 | n); }
constexpr std::uint16_t cmpi_w(int n) { return static_cast<std::uint16_t>(0x0C40 | n); }
constexpr std::uint16_t move_b_imm(int n) { return static_cast<std::uint16_t>(0x103C | dreg(n)); }
/// The shifts and rotations by an immediate count 1..8 (8 is encoded as 0).
constexpr std::uint16_t lsl_w_imm(int count, int n) {
  return static_cast<std::uint16_t>(0xE148 | dreg(count % 8) | n);
}
constexpr std::uint16_t rol_w_imm(int count, int n) {
  return static_cast<std::uint16_t>(0xE158 | dreg(count % 8) | n);
}
constexpr std::uint16_t ror_w_imm(int count, int n) {
  return static_cast<std::uint16_t>(0xE058 | dreg(count % 8) | n);
}
constexpr std::uint16_t move_b(int m, int n) { return static_cast<std::uint16_t>(0x1000 | dreg(n) | m); }
constexpr std::uint16_t tst_b(int n) { return static_cast<std::uint16_t>(0x4A00 | n); }
constexpr std::uint16_t clr_b(int n) { return static_cast<std::uint16_t>(0x4200 | n); }

/// Address register forms, address registers aM and aN.  a6 points at the
/// floating-point scratch frame.
inline constexpr int kA6 = 6;
/// movea.l aM,aN
constexpr std::uint16_t movea_l(int m, int n) { return static_cast<std::uint16_t>(0x2048 | dreg(n) | m); }
/// move.l aM,-(sp)
constexpr std::uint16_t push_l_areg(int m) { return static_cast<std::uint16_t>(0x2F08 | m); }
/// movea.l (sp)+,aN
constexpr std::uint16_t pop_l_areg(int n) { return static_cast<std::uint16_t>(0x205F | dreg(n)); }
/// addq.l #value,aN for value 1..8
constexpr std::uint16_t addq_l_areg(int value, int n) {
  return static_cast<std::uint16_t>(0x5088 | dreg(value % 8) | n);
}
/// suba.w #imm,aN: the opcode word, the immediate follows.
constexpr std::uint16_t suba_w_imm(int n) { return static_cast<std::uint16_t>(0x90FC | dreg(n)); }
/// lea d16(aM),aN: the opcode word, the displacement follows.
constexpr std::uint16_t lea_disp(int m, int n) { return static_cast<std::uint16_t>(0x41E8 | dreg(n) | m); }
/// link aN,#d16 and unlk aN
constexpr std::uint16_t link(int n) { return static_cast<std::uint16_t>(0x4E50 | n); }
constexpr std::uint16_t unlk(int n) { return static_cast<std::uint16_t>(0x4E58 | n); }

/// Through an address register aN.
/// move.b dM,(aN)+ ; move.b dM,(aN) ; move.b dM,d16(aN), the displacement follows
constexpr std::uint16_t move_b_to_postinc(int m, int n) {
  return static_cast<std::uint16_t>(0x10C0 | dreg(n) | m);
}
constexpr std::uint16_t move_b_to_indirect(int m, int n) {
  return static_cast<std::uint16_t>(0x1080 | dreg(n) | m);
}
constexpr std::uint16_t move_b_to_disp(int m, int n) {
  return static_cast<std::uint16_t>(0x1140 | dreg(n) | m);
}
/// move.w dM,(aN)+
constexpr std::uint16_t move_w_to_postinc(int m, int n) {
  return static_cast<std::uint16_t>(0x30C0 | dreg(n) | m);
}
/// move.w #imm,(aN): the opcode word, the immediate follows.
constexpr std::uint16_t move_w_imm_to_indirect(int n) { return static_cast<std::uint16_t>(0x30BC | dreg(n)); }
/// move.b (aM)+,dN ; move.w (aM)+,dN
constexpr std::uint16_t move_b_postinc(int m, int n) {
  return static_cast<std::uint16_t>(0x1018 | dreg(n) | m);
}
constexpr std::uint16_t move_w_postinc(int m, int n) {
  return static_cast<std::uint16_t>(0x3018 | dreg(n) | m);
}
/// move.b (aM)+,(aN)+
constexpr std::uint16_t copy_b_postinc(int m, int n) {
  return static_cast<std::uint16_t>(0x10D8 | dreg(n) | m);
}
/// move.w (sp)+,d16(aN): the opcode word, the displacement follows.
constexpr std::uint16_t pop_w_to_disp(int n) { return static_cast<std::uint16_t>(0x315F | dreg(n)); }
/// move.l d16(aM),dN: the opcode word, the displacement follows.
constexpr std::uint16_t move_l_from_disp(int m, int n) {
  return static_cast<std::uint16_t>(0x2028 | dreg(n) | m);
}

/// The stack: move.w (sp),dN; addq.l/subq.l #value,sp for value 1..8;
/// or.b dM,(sp); ori.w #imm,(sp) and adda.l #imm,sp with their immediates after.
constexpr std::uint16_t move_w_from_sp(int n) { return static_cast<std::uint16_t>(0x3017 | dreg(n)); }
constexpr std::uint16_t addq_l_sp(int value) { return static_cast<std::uint16_t>(0x508F | dreg(value % 8)); }
constexpr std::uint16_t subq_l_sp(int value) { return static_cast<std::uint16_t>(0x518F | dreg(value % 8)); }
constexpr std::uint16_t or_b_to_sp(int m) { return static_cast<std::uint16_t>(0x8117 | dreg(m)); }
inline constexpr std::uint16_t kOriWSp = 0x0057;
inline constexpr std::uint16_t kAddaLImmSp = 0xDFFC;

/// The channel data area, addressed as d16(a5): the opcode word, the field's
/// offset follows (after the immediate, for the immediate forms).
constexpr std::uint16_t move_b_from_a5(int n) { return static_cast<std::uint16_t>(0x102D | dreg(n)); }
constexpr std::uint16_t move_w_from_a5(int n) { return static_cast<std::uint16_t>(0x302D | dreg(n)); }
constexpr std::uint16_t move_l_from_a5(int n) { return static_cast<std::uint16_t>(0x202D | dreg(n)); }
constexpr std::uint16_t movea_l_from_a5(int n) { return static_cast<std::uint16_t>(0x206D | dreg(n)); }
constexpr std::uint16_t add_w_from_a5(int n) { return static_cast<std::uint16_t>(0xD06D | dreg(n)); }
/// move.w dM,d16(a5) ; move.l aM,d16(a5) ; move.w #imm,d16(a5)
constexpr std::uint16_t move_w_to_a5(int m) { return static_cast<std::uint16_t>(0x3B40 | m); }
constexpr std::uint16_t move_l_areg_to_a5(int m) { return static_cast<std::uint16_t>(0x2B48 | m); }
inline constexpr std::uint16_t kMoveWImmToA5 = 0x3B7C;
/// lea d16(a5),aN
constexpr std::uint16_t lea_a5(int n) { return static_cast<std::uint16_t>(0x41ED | dreg(n)); }
/// The bit operations on a byte of the data area, the bit number as an
/// immediate word (before the offset) or in dM.
constexpr std::uint16_t bit_imm_a5(BitOp op) {
  return static_cast<std::uint16_t>(0x082D | (static_cast<int>(op) << 6));
}
constexpr std::uint16_t bit_dyn_a5(BitOp op, int m) {
  return static_cast<std::uint16_t>(0x012D | dreg(m) | (static_cast<int>(op) << 6));
}

/// jsr (xxx).w: the opcode word, the entry address follows.
inline constexpr std::uint16_t kJsrAbsW = 0x4EB8;
/// trap #n
constexpr std::uint16_t trap(int n) { return static_cast<std::uint16_t>(0x4E40 | n); }

inline constexpr int kBra = 0x0, kBsr = 0x1, kBhi = 0x2, kBcs = 0x5, kBne = 0x6, kBeq = 0x7, kBpl = 0xA,
                     kBge = 0xC, kBlt = 0xD, kBgt = 0xE, kBle = 0xF;
inline constexpr std::uint16_t kExgD0D1 = 0xC141;
inline constexpr std::uint16_t kRts = 0x4E75;
inline constexpr std::uint16_t kLinkA6 = link(kA6);
inline constexpr std::uint16_t kUnlkA6 = unlk(kA6);
inline constexpr std::uint16_t kPushImmediate = 0x3F3C;  // move.w #imm,-(sp)

static_assert(moveq(1, 0) == 0x7001 && add_w(1, 0) == 0xD041 && eor_w(1, 0) == 0xB340);
static_assert(lsr_w_imm(8, 3) == 0xE04B && lsr_w_imm(7, 0) == 0xEE48 && subq_w(1, 0) == 0x5340);
static_assert(move_w(3, 1) == 0x3203 && move_l_areg(0, 2) == 0x2408 && sub_l_areg(2, 1) == 0x928A);
static_assert(dbf(1) == 0x51C9 && lea_pc(1) == 0x43FA && bit_imm(BitOp::kSet, 0) == 0x08C0);
static_assert(bit_dyn(BitOp::kClear, 2, 0) == 0x0580 && bit_dyn(BitOp::kSet, 2, 1) == 0x05C1);
static_assert(cmp_w(1, 0) == 0xB041 && chk_w_imm(2) == 0x45BC && addq_w(1, 1) == 0x5241);
static_assert(or_w_imm(1) == 0x827C && and_w_imm(1) == 0xC27C && eori_w(3) == 0x0A43 && cmpi_w(2) == 0x0C42);
static_assert(move_b_imm(3) == 0x163C && lsl_w_imm(8, 3) == 0xE14B && rol_w_imm(8, 0) == 0xE158);
static_assert(ror_w_imm(8, 2) == 0xE05A && move_b(0, 3) == 0x1600 && tst_b(2) == 0x4A02 &&
              clr_b(0) == 0x4200);
static_assert(movea_l(1, 0) == 0x2049 && movea_l(0, 2) == 0x2448 && push_l_areg(1) == 0x2F09);
static_assert(pop_l_areg(1) == 0x225F && addq_l_areg(2, 0) == 0x5488 && suba_w_imm(1) == 0x92FC);
static_assert(lea_disp(0, 1) == 0x43E8 && kLinkA6 == 0x4E56 && link(1) == 0x4E51 && unlk(1) == 0x4E59);
static_assert(move_b_to_postinc(2, 0) == 0x10C2 && move_b_to_indirect(0, 0) == 0x1080);
static_assert(move_b_to_disp(0, 0) == 0x1140 && move_w_to_postinc(1, 1) == 0x32C1);
static_assert(move_w_imm_to_indirect(0) == 0x30BC && move_b_postinc(1, 0) == 0x1019);
static_assert(move_w_postinc(0, 0) == 0x3018 && copy_b_postinc(1, 0) == 0x10D9 &&
              pop_w_to_disp(kA6) == 0x3D5F);
static_assert(move_l_from_disp(kA6, 1) == 0x222E && move_w_from_sp(1) == 0x3217 && addq_l_sp(6) == 0x5C8F);
static_assert(subq_l_sp(2) == 0x558F && or_b_to_sp(0) == 0x8117 && move_b_from_a5(1) == 0x122D);
static_assert(move_w_from_a5(0) == 0x302D && move_l_from_a5(2) == 0x242D && movea_l_from_a5(0) == 0x206D);
static_assert(add_w_from_a5(1) == 0xD26D && move_w_to_a5(0) == 0x3B40 && move_l_areg_to_a5(1) == 0x2B49);
static_assert(lea_a5(0) == 0x41ED && bit_imm_a5(BitOp::kSet) == 0x08ED && trap(1) == 0x4E41);
static_assert(bit_dyn_a5(BitOp::kSet, 0) == 0x01ED && bit_dyn_a5(BitOp::kClear, 0) == 0x01AD);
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
