#include "utility/printout.h"

#include <ctime>

#include "platform/clock.h"
#include "utility/work_files.h"

namespace txl::utility {

namespace {
// The header and the blank line after it count as lines 1 and 2 of a page;
// the count passes 58 after the 56th piece.
constexpr int kHeaderLines = 3;
constexpr int kLastLine = 58;
}  // namespace

int WritePrintout(std::FILE* input, std::FILE* output, const std::string& date,
                  const std::string& work_name) {
  int page = 1;
  int lines = 0;
  std::string piece;
  while (ReadPiece(input, piece)) {
    if (lines == 0) {
      std::fprintf(output, "%15s               %8s                        Page %d\n\n", date.c_str(),
                   work_name.c_str(), page);
      lines = kHeaderLines;
    }
    std::fwrite(piece.data(), 1, piece.size(), output);
    if (++lines > kLastLine) {
      std::fputs(piece.ends_with('\n') ? "\f" : "\n\f", output);
      ++page;
      lines = 0;
    }
  }
  if (lines != 0) {
    std::fputs(piece.ends_with('\n') ? "\f" : "\n\f", output);
    return page;
  }
  return page - 1;
}

std::string FormatPrintDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  platform::LocalTime(now, local);
  char text[64];
  std::strftime(text, sizeof text, "%d/%b/%y %H:%M", &local);
  return text;
}

}  // namespace txl::utility
