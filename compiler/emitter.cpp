// The emitter writes words into the code image at code_position, which is
// also the address of the next instruction relative to the program start, so
// every displacement is computed from it.  Listing text is formatted only
// when a listing is open.
#include "compiler/emitter.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <ostream>
#include <vector>

#include "compiler/diagnostics.h"
#include "compiler/instructions.h"

namespace txl::compiler {

namespace {

void vlistf(Compiler& c, const char* format, va_list args) {
  char small[512];
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
    c.listing->write(small, n);
  } else if (n >= 0) {
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, copy);
    c.listing->write(big.data(), n);
  }
  va_end(copy);
}

void put_word(Compiler& c, std::uint32_t position, std::uint16_t w) {
  if (c.code.size() < position + 2) c.code.resize(position + 2);
  c.code[position] = static_cast<std::uint8_t>(w >> 8);
  c.code[position + 1] = static_cast<std::uint8_t>(w & 0xFF);
}

}  // namespace

std::uint32_t emit_word(Compiler& c, std::uint16_t w) {
  put_word(c, c.code_position, w);
  c.code_position += 2;
  if (c.code_position > kMaxCodeBytes) c.oversize_line = c.token_line;
  return c.code_position;
}

void emit_byte(Compiler& c, std::uint8_t b) {
  if (c.code.size() < c.code_position + 1) c.code.resize(c.code_position + 1);
  c.code[c.code_position++] = b;
  if (c.code_position > kMaxCodeBytes) c.oversize_line = c.token_line;
}

void put_displacement(Compiler& c, std::uint32_t position, std::int64_t distance, int line) {
  if (distance < -32768 || distance > 32767)
    report_error_on_line(c, line, ErrorCode::kDisplacementOutOfRange);
  put_word(c, position, static_cast<std::uint16_t>(distance));
}

void emit_displacement(Compiler& c, std::uint32_t target) {
  const std::uint32_t position = c.code_position;
  emit_word(c, 0);
  put_displacement(c, position, std::int64_t{target} - position, c.previous_token_line);
}

void patch_displacement(Compiler& c, const ForwardBranch& b, std::int32_t extra) {
  put_displacement(c, b.position, std::int64_t{c.code_position} - b.position + extra, b.line);
}

void listf(Compiler& c, const char* format, ...) {
  if (c.listing == nullptr) return;
  va_list args;
  va_start(args, format);
  vlistf(c, format, args);
  va_end(args);
}

namespace {

// The body of the printf-style emitters: the line, then the words.
void vemit(Compiler& c, std::initializer_list<std::uint16_t> words, const char* format, va_list args) {
  if (c.listing != nullptr) vlistf(c, format, args);
  for (std::uint16_t w : words) emit_word(c, w);
}

}  // namespace

void emitf(Compiler& c, std::initializer_list<std::uint16_t> words, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vemit(c, words, format, args);
  va_end(args);
}

ForwardBranch emit_forward_branch(Compiler& c, std::uint16_t op, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vemit(c, {op, 0}, format, args);
  va_end(args);
  return {c.code_position - 2, c.previous_token_line};
}

ShortBranch emit_short_branch(Compiler& c, int condition, const char* format, ...) {
  const ShortBranch placeholder{c.code_position, condition};
  va_list args;
  va_start(args, format);
  vemit(c, {encode::bcc_short(condition, 0)}, format, args);
  va_end(args);
  return placeholder;
}

std::uint32_t place_label(Compiler& c, unsigned label, std::initializer_list<ShortBranch> branches) {
  list_local_label(c, label);
  for (const ShortBranch& b : branches) {
    if (b.position == ShortBranch::kNone) continue;
    // The displacement counts from the word after the Bcc.b; 0 would mean Bcc.w.
    const std::int64_t distance = std::int64_t{c.code_position} - b.position - 2;
    if (distance < 1 || distance > 127)
      report_error_on_line(c, c.token_line, ErrorCode::kInternalCheckFailed);
    put_word(c, b.position, encode::bcc_short(b.condition, static_cast<int>(distance)));
  }
  return c.code_position;
}

void emit_dbf(Compiler& c, int n, std::uint32_t target, unsigned label, std::string_view comment) {
  listf(c, "\tdbf\td%d,L%05u", n, label);
  if (!comment.empty()) listf(c, "\t;%.*s", static_cast<int>(comment.size()), comment.data());
  listf(c, "\n");
  emit_word(c, encode::dbf(n));
  emit_displacement(c, target);
}

void emit_branch_back(Compiler& c, std::uint16_t op, std::uint32_t target, unsigned label,
                      std::string_view comment) {
  const char* mnemonic = op == encode::bcc_word(encode::kBeq) ? "beq" : "bra";
  const bool short_form = c.code_position - target < 127;
  listf(c, "\t%s.%c\tL%05u", mnemonic, short_form ? 'b' : 'w', label);
  if (!comment.empty()) listf(c, "\t;%.*s", static_cast<int>(comment.size()), comment.data());
  listf(c, "\n");
  if (short_form) {
    emit_word(c, static_cast<std::uint16_t>(op | ((target - c.code_position - 2) & 0xFF)));
  } else {
    emit_word(c, op);
    emit_displacement(c, target);
  }
}

void emit_jsr(Compiler& c, const runtime::Entry& entry, std::string_view comment) {
  listf(c, "\t.opt\tnopc\n\tjsr\t%.*s", static_cast<int>(entry.symbol.size()), entry.symbol.data());
  if (!comment.empty()) listf(c, "\t;%.*s", static_cast<int>(comment.size()), comment.data());
  listf(c, "\n\t.opt\tpcf\n");
  emit_word(c, encode::kJsrAbsW);
  emit_word(c, entry.address);
}

unsigned take_local_labels(Compiler& c, unsigned count) {
  const unsigned first = c.local_label_counter;
  c.local_label_counter += count;
  return first;
}

void list_local_label(Compiler& c, unsigned label) { listf(c, "L%05u:", label); }

void emit_line_marker(Compiler& c, int label) {
  const bool new_line = c.token_line != c.last_marked_line;
  if (new_line) {
    // A reading the expression compiler withdrew may have left a record
    // past the code that stays; the words there are now this line's.
    while (!c.line_records.empty() && c.line_records.back().offset >= c.code_position)
      c.line_records.pop_back();
    c.line_records.push_back({c.code_position, c.token_line});
    c.last_marked_line = c.token_line;
  }
  if (new_line && !c.settings.no_line_numbers) {
    if (label != kNoLabel) list_local_label(c, static_cast<unsigned>(label));
    emitf(c, {encode::kMoveWImmToA5, static_cast<std::uint16_t>(c.token_line), runtime::kLine.offset},
          "\tmove.w\t#%d,LINE(a5)\n", c.token_line);
  } else if (label != kNoLabel) {
    listf(c, "L%05u:\n", static_cast<unsigned>(label));
  }
}

int lookup_label(Compiler& c, std::string_view name, bool defining) {
  int empty = -1;
  for (std::size_t i = 0; i < kLabelSlots; ++i) {
    LabelRecord* record = c.label_table[i].get();
    if (record == nullptr) {
      if (empty < 0) empty = static_cast<int>(i);
    } else if (record->name == name) {
      if (defining) record->defined = true;
      return static_cast<int>(i);
    }
  }
  if (empty < 0) return -1;
  try {
    auto record = std::make_unique<LabelRecord>();
    record->name = std::string(name);
    record->defined = defining;
    c.label_table[static_cast<std::size_t>(empty)] = std::move(record);
  } catch (const std::bad_alloc&) {
    raise_error(ErrorCode::kOutOfMemory);
  }
  return empty;
}

void add_label_fixup(Compiler& c, int index) {
  LabelRecord& record = *c.label_table[static_cast<std::size_t>(index)];
  try {
    record.fixups.push_back({c.code_position, c.previous_token_line});
  } catch (const std::bad_alloc&) {
    raise_error(ErrorCode::kOutOfMemory);
  }
  record.reached = true;
}

void emit_label_branch(Compiler& c, std::uint16_t op, int index, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vemit(c, {op}, format, args);
  va_end(args);
  add_label_fixup(c, index);
  emit_word(c, 0);
}

}  // namespace txl::compiler
