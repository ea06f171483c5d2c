// The help lines an option table gives and the rows it finds.
#include "common/option_table.h"

#include <gtest/gtest.h>

#include <span>

namespace txl {
namespace {

struct Settings {
  int n = 0;
};

TEST(OptionTable, HelpLinesAlignAtTheColumn) {
  const struct {
    std::string left, help;
    std::string expected;
  } cases[] = {
      {"--port N=PATH", "a port", "  --port N=PATH     a port\n"},
      {"--program CH=FILE", "fits with one blank", "  --program CH=FILE fits with one blank\n"},
      {"--data-bits N, --parity P", "longer: three blanks",
       "  --data-bits N, --parity P   longer: three blanks\n"},
      {"--faults SPEC", "first\nsecond", "  --faults SPEC     first\n                    second\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(option_help_line(c.left, c.help, 20), c.expected) << c.left;
}

TEST(OptionTable, RowsWithoutHelpShareTheLineBefore) {
  using Row = OptionRow<Settings>;
  const Row rows[] = {
      {"--a", "N", "--a N, --b", "both", nullptr},
      {"--b", "", "", "", nullptr},
      {"--c", "", "", "a switch", nullptr},
  };
  EXPECT_EQ(option_help(std::span<const Row>(rows), 12), "  --a N, --b   both\n  --c       a switch\n");
  EXPECT_EQ(find_option(std::span<const Row>(rows), "--b"), &rows[1]);
  EXPECT_EQ(find_option(std::span<const Row>(rows), "--d"), nullptr);
}

}  // namespace
}  // namespace txl
