// Macros.  A macro is a plain textual substitution made before the compile
// pass: the macro pass walks the whole text with the lexer, makes each DEFINE
// and, at each use of a macro name, writes the value over the name in both
// texts and scans the inserted text again, so values may use older macros.
//
// Two guards keep the expansion finite: a value that makes the text grow
// stops at the text limit (error 71, fatal); a chain of values that comes
// back to the same macro at the same place without the text having grown
// (DEFINE A = A, or two macros of one length naming each other) would never
// end, and is stopped as a macro that expands into itself.
#include "compiler/macros.h"

#include <new>

#include "compiler/diagnostics.h"
#include "compiler/lexer.h"

namespace txl::compiler {

namespace {

std::string to_upper(std::string_view text) {
  std::string upper(text);
  for (char& ch : upper) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return upper;
}

bool at_or_above_blank(char ch) { return static_cast<unsigned char>(ch) >= ' '; }
bool at_or_below_blank(char ch) { return static_cast<unsigned char>(ch) <= ' '; }

// DEFINE name = value, in the macro pass.  Errors before the macro is made
// leave by raise_error; the pass reports them with resynchronisation.
void define_statement(Compiler& c) {
  next_token(c);
  if (c.token_type != TokenType::LABEL) raise_error(ErrorCode::kDefineReservedWord);
  // The name as written, cut to its significant characters (also when the
  // label table was full and the lexer could not make a record for it).
  MacroDefinition m;
  m.name = c.source_text.substr(c.token_start, std::min(c.cursor - c.token_start, kMaxNameLength));
  const std::int32_t label = c.token_value;
  next_token(c);
  if (c.token_type != TokenType::EQUAL) raise_error(ErrorCode::kMacroEqualMissing);
  if (label >= 0) c.label_table[static_cast<std::size_t>(label)].reset();

  m.from_define = true;
  m.value_start = c.cursor;
  std::size_t p = c.cursor;
  const std::size_t size = c.source_text.size();
  while (p < size && at_or_below_blank(c.source_text[p])) ++p;
  bool in_comment = false;
  while (p < size && m.value.size() < kMaxMacroValueLength && at_or_above_blank(c.source_text[p])) {
    const char ch = c.source_text[p];
    if (in_comment) {
      in_comment = ch != '}';
    } else if (ch == '{') {
      in_comment = true;
    } else {
      m.value += c.cased_text[p];
      m.upper_value += ch;
    }
    ++p;
  }
  const bool too_long =
      m.value.size() == kMaxMacroValueLength && p < size && at_or_above_blank(c.source_text[p]);
  if (too_long) {
    while (p < size && c.source_text[p] != '\n') ++p;
  }
  m.skip_count = p - m.value_start;
  m.replaced_length = m.name.size();
  try {
    c.macros.push_back(std::move(m));
  } catch (const std::bad_alloc&) {
    raise_error(ErrorCode::kMacroMemoryExhausted);
  }
  skip_to(c, p);  // the line ends before a value on a later line count as lines
  // The macro stands even when its value was cut: the error is reported here,
  // the pass resumes where the report leaves it, and the definition is shown
  // after the report.
  if (too_long) {
    report_error(c, ErrorCode::kMacroDefinitionTooLong, true);
  } else {
    next_token(c);
  }
  if (c.settings.verbose) {
    const MacroDefinition& made = c.macros.back();
    outf(c, "\"%s\"(%d) defined as \"%s\"(%d)\n", made.name.c_str(), static_cast<int>(made.name.size()),
         made.value.c_str(), static_cast<int>(made.value.size()));
  }
}

// Steps over a string literal after its opening quote; macro names inside
// literals are never replaced.
void skip_literal(Compiler& c) {
  const std::size_t size = c.source_text.size();
  while (c.cursor < size && !(text_at(c, c.cursor) == '"' && text_at(c, c.cursor + 1) != '"')) {
    decode_literal_char(c);
  }
  if (c.cursor >= size) {
    report_error(c, ErrorCode::kClosingQuoteMissing, false);
  } else {
    ++c.cursor;  // the closing quote
  }
  next_token(c);
}

// Writes the value of the macro token over its name in both texts and reads
// the token at the same place again.
void expand_macro(Compiler& c) {
  MacroDefinition& m = c.macros[static_cast<std::size_t>(c.token_value)];
  const std::size_t n = m.replaced_length;
  const std::size_t v = m.value.size();
  const std::size_t size = c.source_text.size();
  if (size - n + v > kMaxTextLength) {
    report_error(c, ErrorCode::kMacroExpansionTooLarge, false);
    throw FatalStop{};
  }
  if (c.token_start != c.expansion_position || c.expansion_epoch == 0) {
    ++c.expansion_epoch;
    c.expansion_position = c.token_start;
  }
  if (m.expansion_epoch == c.expansion_epoch && size <= m.expansion_text_length) {
    outf(c, "%s(%d) : error Macro \"%s\" expands into itself\n", c.settings.source_name.c_str(), c.token_line,
         m.name.c_str());
    editor_diagnostic_at(c, c.token_start, "Macro \"" + m.name + "\" expands into itself");
    throw FatalStop{};
  }
  m.expansion_epoch = c.expansion_epoch;
  m.expansion_text_length = size;
  c.source_text.replace(c.token_start, n, m.upper_value);
  c.cased_text.replace(c.token_start, n, m.value);
  if (c.text_origin.size() == size) {
    // The value stands where the name stood.
    const std::uint32_t origin = c.text_origin[c.token_start];
    const auto at = c.text_origin.begin() + static_cast<std::ptrdiff_t>(c.token_start);
    c.text_origin.insert(c.text_origin.erase(at, at + static_cast<std::ptrdiff_t>(n)), v, origin);
  }
  rewind_to(c, mark_token(c));
}

}  // namespace

int find_macro(const Compiler& c, std::size_t position, std::size_t length) {
  const std::size_t m = std::min(length, kMaxNameLength);
  for (std::size_t i = c.macros.size(); i-- > 0;) {
    const std::string& name = c.macros[i].name;
    if (name.size() == m && c.source_text.compare(position, m, name) == 0) return static_cast<int>(i);
  }
  return -1;
}

void define_from_switch(Compiler& c, const std::vector<std::string>& args, std::size_t& index) {
  const std::string& argument = args[index];
  const std::string_view head = std::string_view(argument).substr(2, kMaxNameLength);
  const std::size_t equal = head.find('=');
  if (equal == std::string_view::npos || equal == 0) {
    fatal(c, "Invalid macro definition: \"" + argument + "\"\n");
  }
  MacroDefinition m;
  m.name = to_upper(head.substr(0, equal));
  m.value = std::string(head.substr(equal + 1));
  if (m.value.starts_with('"')) {
    // A quoted value runs on over the following arguments to the one that
    // ends in a quote; the opening quote alone does not close it.
    const bool closed_here = m.value.size() >= 2 && argument.ends_with('"');
    if (!closed_here) {
      bool closed = false;
      while (!closed && index + 1 < args.size()) {
        const std::string& next = args[++index];
        m.value += ' ';
        m.value += next;
        closed = next.ends_with('"');
      }
      if (!closed) fatal(c, "No closing quote in macro definition.\n");
    }
  }
  if (m.value.size() > kMaxMacroValueLength) {
    fatal(c, "Macro definition too long: \"" + m.name + "\"\n");
  }
  m.upper_value = to_upper(m.value);
  m.replaced_length = m.name.size();
  if (find_keyword(m.name) != nullptr) fatal(c, "Attempt to redefine reserved word \"" + m.name + "\"\n");
  c.macros.push_back(std::move(m));
}

void macro_pass(Compiler& c) {
  while (c.token_type != TokenType::END && c.token_type != TokenType::BADTOKEN) {
    try {
      switch (c.token_type) {
        case TokenType::QUOTE:
          skip_literal(c);
          break;
        case TokenType::DEFINE:
          define_statement(c);
          break;
        case TokenType::MACRO:
          expand_macro(c);
          break;
        default:
          next_token(c);
          break;
      }
    } catch (const CompileError& e) {
      if (e.code == ErrorCode::kOutOfMemory) {
        // No statement is being compiled, so there is nowhere to resume.
        report_error(c, ErrorCode::kOutOfMemory, false);
        throw FatalStop{};
      }
      report_error(c, e.code, true);
    }
  }
}

}  // namespace txl::compiler
