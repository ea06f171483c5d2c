// Judging a compiler run from its captured standard output.  The utility
// ignores the compiler's exit status: the banner line says the compiler ran,
// lines holding ": error " are counted, lines holding ": warning " are shown
// to the user, and the summary line is shown under the version.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace txl::utility {

enum class PieceKind {
  kOther,
  kBanner,   ///< "Veskaran TXL Compiler ...": the compiler ran; `text` is its version
  kSummary,  ///< "Successful compile. ..." or "... No object generated.": `text` is shown
  kError,    ///< a diagnostic holding ": error "
  kWarning,  ///< a diagnostic holding ": warning ": `text` follows it
};

struct PieceJudgement {
  PieceKind kind = PieceKind::kOther;
  std::string text;
};

/// Judges one piece of the output (see ReadPiece), tested in this order:
/// banner, success summary, failure summary, error, warning.  `text` has no
/// line end.
PieceJudgement JudgePiece(std::string_view piece);

/// The whole judgement of one run's output, for the compile dialog.
struct CompileJudgement {
  bool compiled = false;  ///< the banner was seen
  std::string version;    ///< up to 8 characters after the banner
  std::string summary;    ///< the last summary line seen
  int errors = 0;
  int warnings = 0;
};

/// Adds one piece to `judgement` and returns the piece's own judgement, so
/// the caller can show a warning as it is met.
PieceJudgement AddPiece(CompileJudgement& judgement, std::string_view piece);

/// Where a diagnostic points: the file the text is in (an included file,
/// not the including one) and its own line there.
struct SourceLocation {
  std::string file;
  int line = 0;
};

/// The place of the first error in the compiler's -G output (lines
/// "FILE:LINE[:COLUMN]: error ..."; notes and warnings are passed over);
/// none when no line is of that form.
std::optional<SourceLocation> FirstErrorLocation(std::string_view gnu_output);

}  // namespace txl::utility
