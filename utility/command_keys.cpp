#include "utility/command_keys.h"

#include "ui/screen.h"

namespace txl::utility {

std::string ExpandSlashEscapes(std::string_view argument) {
  argument = argument.substr(0, kMaxArgumentKeys);
  std::string keys;
  for (std::size_t i = 0; i < argument.size(); ++i) {
    char c = argument[i];
    if (c == '/' && i + 1 < argument.size()) {
      char escape = argument[i + 1];
      int key = 0;
      if (escape == 'D' || escape == 'd') key = ui::key::kDelChar;
      if (escape == 'E' || escape == 'e') key = ui::key::kEsc;
      if (escape == 'R' || escape == 'r') key = ui::key::kEnter;
      if (key != 0) {
        keys.push_back(static_cast<char>(key));
        ++i;
        continue;
      }
    }
    keys.push_back(c);
  }
  return keys;
}

}  // namespace txl::utility
