// Code emission, the listing, local and user labels.
//
// The compiler writes 68000 words straight into the code image while it
// parses; there is no intermediate form.  Every instruction goes through one
// of the helpers here, which write the listing line (when a listing is open)
// and the words together, so the two cannot drift apart.  Forward branches
// emit a placeholder word and return its position for `patch_displacement`;
// a short one (Bcc.b) is patched by `place_label` where its label is listed;
// branches back to a known position use `emit_branch_back` or `emit_dbf`,
// which count the distance themselves; references to user labels push a
// fixup that `resolve_labels` (passes.cpp) writes after the compile pass.
// Every word displacement is written by `put_displacement`, which refuses one
// that does not fit in a signed word.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "compiler/compiler.h"
#include "compiler/runtime.h"

namespace txl::compiler {

/// Writes w at code_position, high byte first, and advances by 2.  Past
/// kMaxCodeBytes the current token's line is kept in oversize_line.
/// Returns the new code_position.
std::uint32_t emit_word(Compiler& c, std::uint16_t w);

/// Writes one data byte at code_position and advances by 1 (literal data;
/// the writer pads to an even length itself).
void emit_byte(Compiler& c, std::uint8_t b);

/// The one writer of word displacements: `distance` as a word at `position`
/// when it fits in -32768..32767; otherwise error kDisplacementOutOfRange on
/// `line` (the compile fails, so the word written does not matter).
void put_displacement(Compiler& c, std::uint32_t position, std::int64_t distance, int line);

/// Emits the word displacement from here to `target` (the word after a
/// Bcc.w opcode, or after a lea d16(pc)), checked for the line of the token
/// just read.
void emit_displacement(Compiler& c, std::uint32_t target);

/// A forward branch's placeholder word and the line of its statement.
struct ForwardBranch {
  std::uint32_t position;
  int line;
};

/// Writes (code_position - b.position + extra) into the placeholder of `b`.
void patch_displacement(Compiler& c, const ForwardBranch& b, std::int32_t extra = 0);

/// printf-style text into the listing; nothing when no listing is open.
void listf(Compiler& c, const char* format, ...) __attribute__((format(printf, 2, 3)));

/// One instruction: lists the printf-style line (when a listing is open) and
/// emits `words`.  emitf(c, {encode::kRts}, "\trts\n");
void emitf(Compiler& c, std::initializer_list<std::uint16_t> words, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/// Emits `op` with a placeholder word 0 after it, listed as the printf-style
/// line; returns the placeholder, for patch_displacement once the target is
/// reached.
ForwardBranch emit_forward_branch(Compiler& c, std::uint16_t op, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/// A short forward branch's placeholder: the Bcc.b word, its displacement
/// written by place_label once the target is reached.  A default-made one
/// stands for a branch not emitted, which place_label passes over.
struct ShortBranch {
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  std::uint32_t position = kNone;
  int condition = 0;
};

/// Emits Bcc.b with condition `condition` (encode::kBra ...) and a
/// placeholder displacement, listed as the printf-style line.
ShortBranch emit_short_branch(Compiler& c, int condition, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/// Lists local label `label` ("L%05u:" with no line end: it prefixes the next
/// line) at code_position and points each of `branches` at it.  A distance
/// outside 1..127 bytes cannot be written in a Bcc.b: error
/// kInternalCheckFailed.  Returns code_position, for branches back to the label.
std::uint32_t place_label(Compiler& c, unsigned label, std::initializer_list<ShortBranch> branches = {});

/// dbf dN back to `target`, local label `label`: listed "\tdbf\td<n>,L%05u",
/// then "\t;<comment>" when given, and a line end.
void emit_dbf(Compiler& c, int n, std::uint32_t target, unsigned label, std::string_view comment = {});

/// Branch back to `target` (Bra or Beq word opcode): the short form when the
/// distance is below 127 bytes, else the word form.  Listed as
/// "\t<bra|beq>.<b|w>\tL%05u" with local label `label`, then "\t;<comment>"
/// when a comment is given, and a line end.
void emit_branch_back(Compiler& c, std::uint16_t op, std::uint32_t target, unsigned label,
                      std::string_view comment = {});

/// A call into the firmware: lists "\t.opt\tnopc\n", "\tjsr\t<symbol>" (with
/// "\t;<comment>" when given) and "\t.opt\tpcf\n"; emits jsr (xxx).w and the address.
void emit_jsr(Compiler& c, const runtime::Entry& entry, std::string_view comment = {});

/// Takes `count` local label numbers and returns the first.
unsigned take_local_labels(Compiler& c, unsigned count);

/// Lists a local label "L%05u:" with no line end (it prefixes the next line).
void list_local_label(Compiler& c, unsigned label);

/// No local label for emit_line_marker.
inline constexpr int kNoLabel = -1;

/// When the token's line differs from the last one stored: records where the
/// line's code starts (Compiler::line_records) and, unless -N is set, emits
/// move.w #line,LINE(a5), listed with local label `label` when given.
/// Otherwise lists only the label, when given.
void emit_line_marker(Compiler& c, int label = kNoLabel);

/// The label slot holding `name`, creating the record in the lowest empty slot
/// when there is none (-1 when the table is full).  `defining` marks it defined.
int lookup_label(Compiler& c, std::string_view name, bool defining);

/// Records a displacement word to write at code_position for label `index`
/// and marks it reached; the caller then emits the placeholder word 0.
void add_label_fixup(Compiler& c, int index);

/// A reference to a user label: lists the printf-style line, emits `op` and
/// a placeholder that the label's fixup resolves after the pass.
void emit_label_branch(Compiler& c, std::uint16_t op, int index, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace txl::compiler
