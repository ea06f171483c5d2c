// A program's command-line options as one table that both its parser and
// its --help text read, so that the two cannot drift apart.
#pragma once

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

namespace txl {

/// One option.  The help shows "  NAME ARG" (or `shown`) and `help` from
/// the program's help column, or three blanks further on when the left part
/// is longer; the help's further lines are indented to that column.  A row
/// with no help is described in the line of the row before it.
template <typename Settings>
struct OptionRow {
  std::string_view name;   // "--baud"
  std::string_view arg;    // what it takes ("N"), "" for a switch
  std::string_view shown;  // the left part when it is not "NAME ARG"
  std::string_view help;
  /// Takes the option into `settings`; "" or what is wrong.  Null for an
  /// option the program acts on itself (--help).
  std::string (*apply)(Settings& settings, std::string_view name, const char* value);
};

/// The row of `name`, or null.
template <typename Settings>
const OptionRow<Settings>* find_option(std::span<const OptionRow<Settings>> rows, std::string_view name) {
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.name == name; });
  return it == rows.end() ? nullptr : &*it;
}

/// One entry of a help text (see OptionRow).
inline std::string option_help_line(std::string left, std::string_view help, std::size_t column) {
  left = "  " + left;
  left += left.size() < column ? std::string(column - left.size(), ' ') : "   ";
  std::string text;
  for (std::size_t at = 0;; left = std::string(column, ' ')) {
    const std::size_t end = std::min(help.find('\n', at), help.size());
    text += left + std::string(help.substr(at, end - at)) + "\n";
    if (end == help.size()) return text;
    at = end + 1;
  }
}

/// The help lines of every row that has help, in the table's order.
template <typename Settings>
std::string option_help(std::span<const OptionRow<Settings>> rows, std::size_t column) {
  std::string text;
  for (const OptionRow<Settings>& row : rows) {
    if (row.help.empty()) continue;
    const std::string left = !row.shown.empty() ? std::string(row.shown)
                             : row.arg.empty()  ? std::string(row.name)
                                                : std::string(row.name) + " " + std::string(row.arg);
    text += option_help_line(left, row.help, column);
  }
  return text;
}

}  // namespace txl
