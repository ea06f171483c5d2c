// Bytes in scenario files and in reports: the language's literal escapes,
// hexadecimal pairs, and the two ways a report shows what came (text with
// escapes, and hex).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace txl::txltest {

using Bytes = std::vector<std::uint8_t>;

/// The bytes of a quoted literal's inside, with the escapes of TXL
/// literals: `\hh` (two hex digits, tried first), `\a \b \f \n \r \t \v`
/// (either case), `\` before any other character stands for it, and `""`
/// for one quote.  A lone `\` at the end stands for itself.
Bytes unescape(std::string_view text);

/// A bare token of hex digit pairs ("0D", "0d0a") as bytes; false when it is
/// not one (odd length, another character, empty).
bool hex_token(std::string_view token, Bytes& out);

/// Bytes as a literal a scenario could hold: printable ASCII as itself,
/// `"` and `\` escaped, CR LF TAB as `\r \n \t`, any other byte as `\hh`.
std::string as_text(const Bytes& bytes);

/// Bytes as upper-case hex pairs separated by blanks ("3D 30 0D").
std::string as_hex(const Bytes& bytes);

/// Both, for a report: `"=1\r" (3D 31 0D)`, or `nothing`.
std::string describe(const Bytes& bytes);

}  // namespace txl::txltest
