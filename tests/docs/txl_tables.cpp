// Prints the compiler's own tables for the checks of the user's guide and
// the editor syntax files, one entry a line, fields separated by tabs:
//   keyword <word> <token type>
//   error <number> <text>      (the rows of the message table)
//   register <first> <last> <name>   (the module's registers of its own)
// so that the documents are checked against what the compiler really knows.
#include <cstdio>
#include <string_view>

#include "common/module_map.h"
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
  for (const txl::module_map::RegisterRow& r : txl::module_map::kRegisterTable)
    std::printf("register\t%d\t%d\t%.*s\n", r.first, r.last, static_cast<int>(r.name.size()), r.name.data());
  return 0;
}
