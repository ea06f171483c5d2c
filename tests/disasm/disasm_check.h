// An independent check of the compiler's code words against its listing.
//
// The compiler writes 68000 machine code word by word and, beside it, an
// assembler-style listing in Motorola syntax.  This check disassembles the
// code with binutils' m68k objdump (MIT syntax) and walks the listing line by
// line over the disassembly: every instruction line must be the instruction
// found at its offset, with the same operands; `.byte`, `.word` and `.long`
// lines are data (the words after `trap #1`, literal bytes) and must equal
// the bytes at their offset.  Both spellings are normalised to one canonical
// form first (mnemonic and size, registers, addressing modes, immediates
// taken modulo the operation size, firmware symbols and listing labels turned
// into addresses).
//
// The listing may hold lines whose code was withdrawn: the expression
// compiler tries some readings, and when one fails it sets the code position
// back, so the words of the failed reading are overwritten by what follows
// while its listing lines stay.  The walk therefore allows runs of listing
// lines without code, provided a line with code follows each run at the
// position where the run began; every byte of the code must still be covered
// by exactly one listing line, in order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace txl::disasm {

/// One instruction as objdump printed it.
struct Disassembled {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;  // bytes
  std::string text;          // "movew #1,%a5@(142)"
};

/// An instruction in the canonical form both spellings are reduced to.
/// Operands are strings such as "d0", "a7", "(a0)+", "-(a7)", "142(a5)",
/// "#65535", "@0x230" (an absolute or branch target) or "=L00003" (a listing
/// label, resolved to an address after the walk).
struct Canonical {
  std::string mnemonic;
  std::string size;  // "b", "w", "l", "s" (short branch), "*" (any branch size) or ""
  std::vector<std::string> operands;
  bool operator==(const Canonical&) const = default;
};

/// The canonical form of an objdump (MIT syntax) instruction; empty when the
/// text is not an instruction (".short", an unknown mnemonic).
std::optional<Canonical> normalise_mit(std::string_view text);
/// The canonical form of a listing (Motorola syntax) instruction: the
/// mnemonic and the operand field, comment removed.  Empty for a malformed
/// operand.
std::optional<Canonical> normalise_motorola(std::string_view mnemonic, std::string_view operands);

/// Disassembles image from offset start to its end with
/// `m68k-linux-gnu-objdump -D -b binary -m m68k:68000 -z --insn-width=10`.
/// On failure (objdump missing, unreadable output) returns false and sets
/// error.
bool run_objdump(std::span<const std::uint8_t> image, std::uint32_t start, std::vector<Disassembled>& out,
                 std::string& error);

/// Checks a listing against the code image.  Returns an empty string when
/// they agree, else one line naming the case, the offset and both spellings.
std::string check_listing(std::string_view case_name, std::string_view listing,
                          std::span<const std::uint8_t> image);

}  // namespace txl::disasm
