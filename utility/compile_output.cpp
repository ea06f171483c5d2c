#include "utility/compile_output.h"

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

}  // namespace txl::utility
