#include "utility/compile_output.h"

#include <charconv>

namespace txl::utility {

namespace {

constexpr std::string_view kBanner = "Veskaran TXL Compiler";
constexpr std::string_view kSuccess = "Successful compile.";
constexpr std::string_view kNoObject = "No object generated.";
constexpr std::string_view kErrorMark = ": error ";
constexpr std::string_view kWarningMark = ": warning ";
// The version starts after the banner words and one blank.
constexpr std::size_t kVersionStart = kBanner.size() + 1;
constexpr std::size_t kVersionWidth = 8;

std::string_view WithoutEnd(std::string_view piece) {
  while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r')) piece.remove_suffix(1);
  return piece;
}

}  // namespace

PieceJudgement JudgePiece(std::string_view piece) {
  piece = WithoutEnd(piece);
  if (piece.starts_with(kBanner)) {
    std::string_view version =
        piece.size() > kVersionStart ? piece.substr(kVersionStart) : std::string_view();
    return {PieceKind::kBanner, std::string(version.substr(0, kVersionWidth))};
  }
  if (piece.starts_with(kSuccess) || piece.find(kNoObject) != std::string_view::npos) {
    return {PieceKind::kSummary, std::string(piece)};
  }
  if (piece.find(kErrorMark) != std::string_view::npos) return {PieceKind::kError, {}};
  if (std::size_t at = piece.find(kWarningMark); at != std::string_view::npos) {
    return {PieceKind::kWarning, std::string(piece.substr(at + kWarningMark.size()))};
  }
  return {};
}

PieceJudgement AddPiece(CompileJudgement& judgement, std::string_view piece) {
  PieceJudgement result = JudgePiece(piece);
  switch (result.kind) {
    case PieceKind::kBanner:
      judgement.compiled = true;
      judgement.version = result.text;
      break;
    case PieceKind::kSummary:
      judgement.summary = result.text;
      break;
    case PieceKind::kError:
      ++judgement.errors;
      break;
    case PieceKind::kWarning:
      ++judgement.warnings;
      break;
    case PieceKind::kOther:
      break;
  }
  return result;
}

namespace {

// The number that ends `text` (after its last ':'), taken off it; -1 when
// there is none.  The file name keeps any ':' of its own.
int TakeTrailingNumber(std::string_view& text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == text.size()) return -1;
  const std::string_view digits = text.substr(colon + 1);
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value < 0) return -1;
  text = text.substr(0, colon);
  return value;
}

}  // namespace

std::optional<SourceLocation> FirstErrorLocation(std::string_view gnu_output) {
  constexpr std::string_view kGnuError = ": error";
  while (!gnu_output.empty()) {
    const std::size_t end = gnu_output.find('\n');
    std::string_view line = WithoutEnd(gnu_output.substr(0, end));
    gnu_output = end == std::string_view::npos ? std::string_view() : gnu_output.substr(end + 1);
    const std::size_t mark = line.find(kGnuError);
    if (mark == std::string_view::npos) continue;
    const char after = mark + kGnuError.size() < line.size() ? line[mark + kGnuError.size()] : '\0';
    if (after != ' ' && after != ':') continue;
    std::string_view place = line.substr(0, mark);
    const int last = TakeTrailingNumber(place);
    if (last <= 0) continue;
    int line_number = last;
    std::string_view file = place;
    // FILE:LINE:COLUMN: the number before the column is the line.
    std::string_view before = place;
    if (const int first = TakeTrailingNumber(before); first >= 0) {
      line_number = first;
      file = before;
    }
    if (file.empty() || line_number == 0) continue;
    return SourceLocation{std::string(file), line_number};
  }
  return std::nullopt;
}

}  // namespace txl::utility
