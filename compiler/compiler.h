// The state of one compiler run.
//
// Everything a compilation reads and writes lives in one `Compiler` object:
// the settings from the command line, the two copies of the program text, the
// lexer's cursor and current token, the macro list, the code image, the label
// table and the error count.  One object is made per run, so tests can run
// compilations side by side.  The operations on it are free functions grouped
// by their files: lexer.h (tokens), emitter.h (code, listing, labels),
// diagnostics.h (errors), source.h (loading), macros.h (DEFINE and
// expansion), statement.h (the statement dispatcher), passes.h (the two
// passes) and driver.h (the command line and the object file).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace txl::compiler {

/// Build string shown in the banner and in the listing header.
inline constexpr const char* kBuildString = "11Dec2003";

/// Longest program text, after include expansion and after every macro expansion.
inline constexpr std::size_t kMaxTextLength = 65533;
/// Identifiers, label names and macro names are significant to this many characters.
inline constexpr std::size_t kMaxNameLength = 20;
/// A macro value holds at most this many characters.
inline constexpr std::size_t kMaxMacroValueLength = 80;
/// Slots in the user label table; a label's number is its slot index.
inline constexpr std::size_t kLabelSlots = 100;
/// Code bytes a channel holds besides the check word; more gives warning 37.
inline constexpr std::uint32_t kMaxCodeBytes = 9998;

/// Token codes.  The numbers are stable: parsers and error recovery test them,
/// and the verbose trace prints their names (token_type_name in lexer.h).
enum class TokenType : std::int16_t {
  END = -1,
  BADTOKEN = 0,
  NOT = 1,
  QUOTE = 2,
  LPAREN = 3,
  RPAREN = 4,
  RBRACKET = 5,
  RSUB = 6,
  QSUB = 7,
  ASUB = 8,
  COLON = 9,
  INTRINSIC = 10,
  COMMA = 11,
  GFUNC = 12,
  MULOP = 13,
  ADDOP = 14,
  UNOP = 15,
  CONST = 16,
  STMT = 17,
  MFUNC = 18,
  LABEL = 19,
  EQUAL = 20,
  SET = 21,
  ON = 22,
  LOGOP = 23,
  LOGNOT = 24,
  RELOP = 25,
  LCONST = 26,
  THEN = 27,
  ENDIF = 28,
  STEP = 29,
  WEND = 30,
  TO = 31,
  NEXT = 32,
  UNTIL = 33,
  DO = 34,
  ELSE = 35,
  SHFOP = 36,
  ANDOP = 37,
  OROP = 38,
  LFUNC = 39,
  DOT = 40,
  DEFINE = 41,
  MACRO = 42,
  LINTRINSIC = 43,
  FSUB = 44,
  FFUNC = 45,
  FCONST = 46,
  FLOAT = 47,
  FIX = 48,
  VARIABLE = 49,
  PROGRAM = 50,
  IABS = 51,
  INCLUDE = 52,
};

/// A file whose text the loaded program holds: the source, or one inclusion
/// of an include file (a file included twice has two records).
struct SourceFile {
  std::string name;  ///< the path it was opened by
  int parent = -1;   ///< the file whose INCLUDE line brought it in; -1 for the source
  int line = 0;      ///< the line of that INCLUDE in the parent's own numbering
};

/// One piece of the loaded text (at most one line; a long line makes several).
struct TextPiece {
  std::size_t start = 0;  ///< position in the loaded text, before any macro expansion
  int file = 0;           ///< index into Compiler::source_files
  int line = 1;           ///< its line in that file
  int column = 1;         ///< the column of its first character there
  int combined_line = 1;  ///< its line in the combined text (what c.line counts)
};

/// Where a source line's code starts: the code offset of its line marker
/// (or, with -N, where the marker would be) and the line stored there.
struct LineRecord {
  std::uint32_t offset = 0;  ///< bytes from the start of the code
  int line = 0;              ///< the line as LINE(a5) holds it: counted in the combined text
};

/// What the command line sets.
struct Settings {
  std::string source_name;           ///< as finally opened; the name printed in diagnostics
  std::string object_name;           ///< -O, else derived from the source name
  std::string listing_name;          ///< -L; empty: no listing
  std::string dump_name;             ///< -X; empty: no dump
  std::string line_table_name;       ///< -M; empty: no line table
  bool no_line_numbers = false;      ///< -N
  bool unsigned_arithmetic = false;  ///< -U
  bool verbose = false;              ///< -V
  bool editor_diagnostics = false;   ///< -G: FILE:LINE:COLUMN diagnostics on standard error
};

/// One macro, made by -D or DEFINE.
struct MacroDefinition {
  std::string name;         ///< at most kMaxNameLength characters, capitals
  std::string value;        ///< as written, at most kMaxMacroValueLength characters
  std::string upper_value;  ///< the value in capitals
  /// Length of the identifier the lexer last matched to this macro (it may be
  /// longer than the name, whose first 20 characters are all that count).
  std::size_t replaced_length = 0;
  /// For DEFINE: characters after the "=" that belong to the definition,
  /// which the compile pass steps over.  0 for -D macros.
  std::size_t skip_count = 0;
  /// For DEFINE: text position right after its "="; the compile pass uses it
  /// to tell the statement that made this macro from a rejected repetition.
  std::size_t value_start = 0;
  bool from_define = false;
  // Guard against expansions that never end (see macros.cpp).
  std::uint64_t expansion_epoch = 0;
  std::size_t expansion_text_length = 0;
};

/// One user label (a slot of the label table).
struct LabelRecord {
  std::string name;          ///< at most kMaxNameLength characters
  bool reached = false;      ///< referred to, or fallen into
  bool defined = false;      ///< "name:" occurs somewhere in the text
  bool has_address = false;  ///< its definition has been compiled
  int definition_line = 0;
  /// A displacement word to write, and the line of the reference.
  struct Fixup {
    std::uint32_t position;
    int line;
    bool operator==(const Fixup&) const = default;
  };
  std::vector<Fixup> fixups;
  std::uint32_t address = 0;  ///< code_position of the definition
};

/// The state of one compilation.
struct Compiler {
  explicit Compiler(std::ostream& standard_output) : out(&standard_output) {}

  Settings settings;
  std::ostream* out;                    ///< standard output: messages, diagnostics, summary
  std::ostream* listing = nullptr;      ///< the listing file when one is open
  std::ostream* diagnostics = nullptr;  ///< standard error, for the -G form

  // Program text: the same characters at the same offsets, in their own
  // letter case and in capitals.  Both stay within kMaxTextLength.
  std::string cased_text;
  std::string source_text;

  // Where the text came from (source.h): the files, the pieces of the loaded
  // text, and for each character of the text as it is now (macros expanded)
  // the position in the loaded text it stands for; an expanded value stands
  // for the start of the macro's name.
  std::vector<SourceFile> source_files;
  std::vector<TextPiece> text_pieces;
  std::vector<std::uint32_t> text_origin;

  // Lexer state and the current token (lexer.h).
  std::size_t cursor = 0;  ///< text position
  int line = 1;            ///< line counter, by line feeds, from 1
  TokenType token_type = TokenType::END;
  std::int32_t token_value = 0;  ///< integer, table value, label number or macro index
  float token_float = 0.0f;
  int token_line = 1;
  int previous_token_line = 1;  ///< the line of the token read before the current one
  std::size_t token_start = 0;

  // Macros (macros.h), oldest first: the lexer searches from the back, so the
  // newest definition wins.
  std::vector<MacroDefinition> macros;
  std::uint64_t expansion_epoch = 0;   ///< numbers the runs of expansions at one place
  std::size_t expansion_position = 0;  ///< where the current run of expansions happens

  // Code emission (emitter.h).  The image holds the words in module memory
  // order (high byte first); the driver writes it to the scratch file.
  std::vector<std::uint8_t> code;
  std::uint32_t code_position = 0;
  int oversize_line = 0;
  unsigned local_label_counter = 1;
  std::array<std::unique_ptr<LabelRecord>, kLabelSlots> label_table{};
  bool code_reachable = true;
  int last_marked_line = 0;
  std::vector<LineRecord> line_records;  ///< one per source line with code, in code order

  // Diagnostics (diagnostics.h).
  int error_count = 0;
  /// Where the construct that reached the end of the text unclosed begins
  /// (errors 60 to 63).
  std::size_t unclosed_start = 0;
  /// The "{" of a comment that runs to the end of the text, and its line;
  /// npos while there is none.
  std::size_t open_comment = std::string::npos;
  int open_comment_line = 0;
  /// True in the compile pass, where the -G notes on habits from other
  /// languages are given (the macro pass reads the same text first).
  bool compile_pass = false;
  /// A habit from another language in the statement being compiled ("==",
  /// "+" between message items), given as a -G note when the statement fails.
  struct HabitNote {
    std::size_t position;
    int line;
    const char* text;
  };
  std::optional<HabitNote> habit;
  /// Where a note that stands alone (a "\x" escape) has been given, so that
  /// a literal read twice gets it once.
  std::vector<std::size_t> noted_positions;

  // State of the expression, statement and message compilers.
  int operand_depth = 0;           ///< operands open inside one another (int_expr.h)
  bool const_known = false;        ///< expression compiled so far is a compile-time constant
  std::int32_t const_value = 0;    ///< its value while const_known
  float float_fold_value = 0.0f;   ///< the floating-point running value while const_known
  int max_translation_growth = 0;  ///< largest growth of a translation (ON RECEIVE)
  /// Estimated length of the message being compiled; 64 bits, so that no
  /// sum of 32-bit widths over one text can overflow it.
  std::int64_t message_length = 0;
  int translation_marker_count = 0;  ///< TON/TOFF marks in the message being compiled
};

}  // namespace txl::compiler
