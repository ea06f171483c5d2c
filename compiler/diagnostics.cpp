// Error reporting: the message table, the echo with its caret, and the
// resynchronisation that finds where compiling can resume.  With -G each
// diagnostic is also given on standard error in the form editors and build
// tools read, "FILE:LINE:COLUMN: error N: TEXT", placed by the source map:
// the file the text came from, its own line and the token's column there.
#include "compiler/diagnostics.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ostream>
#include <vector>

#include "compiler/lexer.h"
#include "compiler/source.h"

namespace txl::compiler {

namespace {

constexpr auto kMessageTexts = std::to_array<std::string_view>({
    "No error.",
    "Integer expression expected for function parameter",
    "Comma expected",
    "Right parenthesis expected after last function parameter",
    "Parameter must be a register reference",
    "Register number integer expression expected",
    "Register number not in 1..2048",
    "Right bracket missing from register reference",
    "Closing quote missing in literal string",
    "Unmatched parenthesis in message description",
    "Message description expected",
    "Parameter must be a register for parse mode",
    "Unmatched parenthesis in arithmetic expression",
    "GOTO or RETURN expected",
    "Label expected after GOTO",
    "GOTO undefined label",
    "Timeout value missing",
    "Colon missing after label or statement misspelled",
    "Integer expression expected in assignment",
    "Equal expected in assignment",
    "Constant expected for translation number",
    "Translation number not in 1..8",
    "Colon expected after translation number",
    "Equal expected in translation statement",
    "Statement expected",
    "Translation too long",
    "Messages are limited to 256 characters",
    "Expression too complex. Use register for intermediate variable",
    "Literal translation string expected",
    "Expecting non-empty translate from string",
    "Expecting translate to string",
    "Constant out of range -32768..65535",
    "String function width over than 64 characters",
    "String function width negative",
    "SET statement must be followed by constant",
    "Control code in literal string (use \\xx notation) or missing quote",
    "SET value is out of range",
    "Object code too large for a single channel",
    "The compiler ran out of memory",
    "Output message will be too long",
    "Input message will be too long",
    "Expected a register reference",
    "Constant register number required",
    "Integer expression expected for bit number",
    "Reserved but unimplemented statement",
    "SET missing",
    "SET not followed by settable parameter",
    "ON missing",
    "ON not followed by appropriate parameter",
    "Logical constant must be FALSE (0) or TRUE (1)",
    "Function name should be followed by left parenthesis",
    "Expected delay time expression",
    "Logical expression required",
    "Goto or gosub expected in if statement",
    "Statement is unreachable",
    "IF not followed by GOTO, GOSUB, or THEN",
    "Equal expected in FOR",
    "Expression expected in FOR",
    "TO expected",
    "Register reference expected in FOR",
    "Missing WEND",
    "Missing ENDIF",
    "Missing NEXT",
    "Missing UNTIL",
    "No statement in ELSE clause",
    "Duplicate label",
    "Bit selector (.) not followed by constant or left parenthesis",
    "Bit number out of range 1..16",
    "Attempt to DEFINE a reserved word",
    "Insufficient memory for macro definition",
    "Missing = in macro definition",
    "Macro expansion requires too much memory",
    "Division by 0",
    "Bit operation not followed by register reference",
    "Bit delimiter (.) missing in bit operation",
    "Right parenthesis missing after dynamic bit number",
    "Port number expression expected",
    "Port number must be 1..4",
    "Route expected",
    "Drop number out of valid range 0..255",
    "Too many drops",
    "Local register expression expected",
    "Remote register expression expected",
    "Register count expression expected",
    "Register count out of range 1..128",
    "Remote register number not in 1..8192",
    "Drop number expression expected",
    "Right parenthesis missing after last drop",
    "More than 8 drops in route",
    "Register expected for dynamic route",
    "Compiler internal check failed. Contact factory",
    "Illegal operator in floating point expression",
    "Syntax error in floating point comparison",
    "Missing comparison operator in logical expression",
    "Floating point expression expected",
    "Floating point expression expected in assignment",
    "Integer constant in floating point expression",
    "Macro definition too long",
    "Variable width field must be followed by quoted literal",
    "Integer expression expected for timer value",
});
static_assert(kMessageTexts.size() == kErrorTableSize, "one message for each ErrorCode in the table");

}  // namespace

const std::array<std::string_view, kErrorTableSize> kErrorMessages = kMessageTexts;

void raise_error(ErrorCode code) { throw CompileError{code}; }

std::string_view error_message(ErrorCode code) {
  if (code == ErrorCode::kDisplacementOutOfRange) return "Branch distance out of range -32768..32767";
  if (code == ErrorCode::kCommentNotClosed) return "Comment not closed";
  const auto row = static_cast<std::size_t>(error_number(code));
  return row < kErrorMessages.size() ? kErrorMessages[row] : std::string_view{};
}

void outf(Compiler& c, const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(copy);
    return;
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    c.out->write(small, n);
  } else {
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, copy);
    c.out->write(big.data(), n);
  }
  va_end(copy);
}

[[noreturn]] void fatal(Compiler& c, std::string_view message) {
  c.out->write(message.data(), static_cast<std::streamsize>(message.size()));
  throw FatalStop{};
}

namespace {

// A place in the files of the program; column 0 when it is not known.
struct Place {
  int file = 0;
  int line = 0;
  int column = 0;
};

const std::string& file_name(const Compiler& c, int file) {
  return file > 0 && static_cast<std::size_t>(file) < c.source_files.size() ? c.source_files[file].name
                                                                            : c.settings.source_name;
}

// Whether diagnostics go out in the editors' form: with -G, for a text
// loaded from files (only such a text has places).
bool editor_form(const Compiler& c) {
  return c.settings.editor_diagnostics && c.diagnostics != nullptr && !c.text_pieces.empty() &&
         c.text_origin.size() == c.cased_text.size();
}

// The place of the character at position `p` of the text as it is now; a
// position at the end stands just after the last character.
Place place_of_position(const Compiler& c, std::size_t p) {
  const std::string& text = c.cased_text;
  const bool at_end = p >= text.size();
  const std::size_t q = c.text_origin[at_end ? text.size() - 1 : p];
  const auto piece =
      std::prev(std::upper_bound(c.text_pieces.begin(), c.text_pieces.end(), q,
                                 [](std::size_t v, const TextPiece& t) { return v < t.start; }));
  Place place{piece->file, piece->line, piece->column + static_cast<int>(q - piece->start)};
  if (at_end) {
    if (text.back() == '\n') {
      ++place.line;
      place.column = 1;
    } else {
      ++place.column;
    }
  }
  return place;
}

Place place_of_line(const Compiler& c, int line) {
  const SourcePlace place = source_place_of_line(c, line);
  return {place.file, place.line, 0};
}

void print_place(Compiler& c, const Place& place) {
  *c.diagnostics << file_name(c, place.file) << ':' << place.line << ':';
  if (place.column > 0) *c.diagnostics << place.column << ':';
}

// "FILE:LINE[:COLUMN]: KIND: TEXT", then the chain of INCLUDE lines that
// brought the file in, innermost first.
void editor_diagnostic(Compiler& c, const Place& place, std::string_view kind, std::string_view text) {
  print_place(c, place);
  *c.diagnostics << ' ' << kind << ": " << text << '\n';
  for (int f = place.file; f > 0 && static_cast<std::size_t>(f) < c.source_files.size();
       f = c.source_files[f].parent) {
    const SourceFile& included = c.source_files[f];
    print_place(c, {included.parent, included.line, 0});
    *c.diagnostics << " note: included from here\n";
  }
}

std::string numbered(const char* kind, ErrorCode code) {
  return std::string(kind) + " " + std::to_string(error_number(code));
}

}  // namespace

void editor_diagnostic_at(Compiler& c, std::size_t position, std::string_view text) {
  if (editor_form(c)) editor_diagnostic(c, place_of_position(c, position), "error", text);
}

void editor_diagnostic_in_file(Compiler& c, int file, int line, std::string_view text) {
  if (c.settings.editor_diagnostics && c.diagnostics != nullptr)
    editor_diagnostic(c, {file, line, 0}, "error", text);
}

void report_label_error(Compiler& c, int line, std::string_view name, std::string_view what) {
  outf(c, "%s(%d) : error Label \"%.*s\" %.*s\n", c.settings.source_name.c_str(), line,
       static_cast<int>(name.size()), name.data(), static_cast<int>(what.size()), what.data());
  if (editor_form(c)) {
    editor_diagnostic(c, place_of_line(c, line), "error",
                      "Label \"" + std::string(name) + "\" " + std::string(what));
  }
  ++c.error_count;
}

void report_warning(Compiler& c, int line, ErrorCode code) {
  const std::string_view text = error_message(code);
  outf(c, "%s(%d) : warning %d %.*s\n", c.settings.source_name.c_str(), line, error_number(code),
       static_cast<int>(text.size()), text.data());
  if (editor_form(c)) editor_diagnostic(c, place_of_line(c, line), numbered("warning", code), text);
}

namespace {

// An echo longer than this is cut (error 71 echoes a line that the
// expansion has grown to the text limit).
constexpr long kLongestCutEcho = 200;

// The source segment around the cursor: back to the character after the last
// one below blank, forward to the next one below blank.  With `cut`, at most
// kLongestCutEcho characters of it, starting where the caret's column still
// points at the token.
void echo_source(Compiler& c, bool cut = false) {
  const std::string& text = c.cased_text;
  auto below_blank = [&](long i) {
    return i >= static_cast<long>(text.size()) ||
           static_cast<unsigned char>(text[static_cast<std::size_t>(i)]) < ' ';
  };
  long p = static_cast<long>(std::min(c.cursor, text.size()));
  if (below_blank(p)) --p;
  while (p >= 0 && !below_blank(p)) --p;
  long start = p + 1;
  long end = start;
  while (!below_blank(end)) ++end;
  if (cut && end - start > kLongestCutEcho) {
    const long token = static_cast<long>(c.token_start);
    if (token - start >= kLongestCutEcho) start = token - (token - start) % 80;
    end = std::min(end, start + kLongestCutEcho);
  }
  c.out->write(text.data() + start, end - start);
  *c.out << '\n';
  const long column = static_cast<long>(c.token_start) - start;
  const long blanks = column % 80 - 1;
  for (long i = 0; i < blanks; ++i) *c.out << ' ';
  *c.out << "^\n";
}

void print_error_line(Compiler& c, int line, ErrorCode code) {
  const std::string_view text = error_message(code);
  outf(c, "%s(%d) : error %d %.*s\n", c.settings.source_name.c_str(), line, error_number(code),
       static_cast<int>(text.size()), text.data());
}

bool is_resumption_point(const Compiler& c, int error_line) {
  switch (c.token_type) {
    case TokenType::END:
    case TokenType::STMT:
    case TokenType::DEFINE:
    case TokenType::BADTOKEN:
    case TokenType::ON:
      return true;
    case TokenType::RSUB:
    case TokenType::FSUB:
      return c.token_line > error_line;
    case TokenType::LABEL:
      return text_at(c, c.cursor) == ':';  // the cursor stands right after the identifier
    default:
      return false;
  }
}

// The construct an unclosed-construct error (60 to 63) is about, and the
// word that should have closed it.
struct Unclosed {
  ErrorCode code;
  const char* opening;
  const char* closing;
};
constexpr Unclosed kUnclosed[] = {{ErrorCode::kMissingWend, "WHILE", "WEND"},
                                  {ErrorCode::kMissingEndif, "IF", "ENDIF"},
                                  {ErrorCode::kMissingNext, "FOR", "NEXT"},
                                  {ErrorCode::kMissingUntil, "REPEAT", "UNTIL"}};

}  // namespace

void report_error(Compiler& c, ErrorCode code, bool resynchronise) {
  print_error_line(c, c.token_line, code);
  echo_source(c, code == ErrorCode::kMacroExpansionTooLarge);
  if (editor_form(c)) {
    editor_diagnostic(c, place_of_position(c, c.token_start), numbered("error", code), error_message(code));
    for (const Unclosed& u : kUnclosed) {
      if (u.code == code) {
        editor_diagnostic(c, place_of_position(c, c.unclosed_start), "note",
                          std::string("this ") + u.opening + " has no " + u.closing);
      }
    }
    if (c.habit && c.habit->line == c.token_line)
      editor_diagnostic(c, place_of_position(c, c.habit->position), "note", c.habit->text);
  }
  c.habit.reset();
  if (!resynchronise) return;
  const int error_line = c.token_line;
  do {
    // The lexer does not move past a character that starts no token; step
    // over it here so that the search always makes progress.
    if (c.token_type == TokenType::BADTOKEN && c.cursor < c.source_text.size()) ++c.cursor;
    next_token(c);
  } while (!is_resumption_point(c, error_line));
  ++c.error_count;
}

void note_habit(Compiler& c, std::size_t position, const char* text) {
  if (c.settings.editor_diagnostics) c.habit = Compiler::HabitNote{position, c.token_line, text};
}

void note_once_at(Compiler& c, std::size_t position, std::string_view text) {
  if (!c.compile_pass || !editor_form(c)) return;
  if (std::find(c.noted_positions.begin(), c.noted_positions.end(), position) != c.noted_positions.end())
    return;
  c.noted_positions.push_back(position);
  editor_diagnostic(c, place_of_position(c, position), "note", text);
}

void report_open_comment(Compiler& c) {
  const ErrorCode code = ErrorCode::kCommentNotClosed;
  print_error_line(c, c.open_comment_line, code);
  const std::size_t cursor = c.cursor;
  const std::size_t token_start = c.token_start;
  c.cursor = c.token_start = c.open_comment;
  echo_source(c);
  c.cursor = cursor;
  c.token_start = token_start;
  if (editor_form(c)) {
    editor_diagnostic(c, place_of_position(c, c.cased_text.size()), numbered("error", code),
                      error_message(code));
    editor_diagnostic(c, place_of_position(c, c.open_comment), "note", "this comment is not closed");
  }
  ++c.error_count;
}

void report_error_on_line(Compiler& c, int line, ErrorCode code) {
  print_error_line(c, line, code);
  if (editor_form(c))
    editor_diagnostic(c, place_of_line(c, line), numbered("error", code), error_message(code));
  ++c.error_count;
}

}  // namespace txl::compiler
