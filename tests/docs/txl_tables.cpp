// Prints the compiler's own tables for the checks of the user's guide and
// the editor syntax files, one entry a line, fields separated by tabs:
//   keyword <word> <token type>
//   error <number> <text>      (the rows of the message table)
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
  for (std::size_t number = 0; number < kErrorMessages.size(); ++number) {
    const std::string_view text = kErrorMessages[number];
    std::printf("error\t%zu\t%.*s\n", number, static_cast<int>(text.size()), text.data());
  }
  return 0;
}
