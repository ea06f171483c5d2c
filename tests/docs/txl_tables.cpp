// Prints the compiler's own tables for the checks of the user's guide and
// the editor syntax files, one entry a line, fields separated by tabs:
//   keyword <word> <token type>
//   error <number> <text>
// so that the documents are checked against what the compiler really knows.
#include <cstdio>
#include <string_view>

#include "compiler/diagnostics.h"
#include "compiler/lexer.h"

int main() {
  using namespace txl::compiler;
  for (const KeywordEntry& k : keyword_table) {
    const std::string_view type = token_type_name(k.type);
    std::printf("keyword\t%.*s\t%.*s\n", static_cast<int>(k.word.size()), k.word.data(),
                static_cast<int>(type.size()), type.data());
  }
  // Every number that has a text, the table's rows and those past it.
  for (int number = 0; number < 1000; ++number) {
    const std::string_view text = error_text(number);
    if (!text.empty()) std::printf("error\t%d\t%.*s\n", number, static_cast<int>(text.size()), text.data());
  }
  return 0;
}
