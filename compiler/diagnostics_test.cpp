// The error table and the error exit.
#include "compiler/diagnostics.h"

#include <gtest/gtest.h>

#include <sstream>

namespace txl::compiler {
namespace {

TEST(Diagnostics, MessageTableKeepsItsNumbers) {
  EXPECT_EQ(kErrorMessages[0], "No error.");
  EXPECT_EQ(kErrorMessages[24], "Statement expected");
  EXPECT_EQ(kErrorMessages[35], "Control code in literal string (use \\xx notation) or missing quote");
  EXPECT_EQ(kErrorMessages[37], "Object code too large for a single channel");
  EXPECT_EQ(kErrorMessages[99], "Integer expression expected for timer value");
  for (std::string_view text : kErrorMessages) EXPECT_FALSE(text.empty());
}

TEST(Diagnostics, RaiseErrorCarriesItsNumber) {
  try {
    raise_error(ErrorCode::kDuplicateLabel);
    FAIL() << "raise_error returned";
  } catch (const CompileError& e) {
    EXPECT_EQ(error_number(e.code), 65);
  }
}

TEST(Diagnostics, ReportWithoutResynchronisingCountsNothing) {
  std::ostringstream out;
  Compiler c(out);
  c.settings.source_name = "p.txl";
  c.source_text = c.cased_text = "A:\tB: C";
  c.cursor = 6;
  c.token_start = 5;
  c.token_line = 1;
  report_error(c, ErrorCode::kClosingQuoteMissing, false);
  EXPECT_EQ(out.str(), "p.txl(1) : error 8 Closing quote missing in literal string\nB: C\n ^\n");
  EXPECT_EQ(c.error_count, 0);
}

}  // namespace
}  // namespace txl::compiler
