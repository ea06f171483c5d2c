// Command-line arguments of txlsw are keystrokes: each argument is played
// into the typed-ahead queue, so "DC/R" opens Development and chooses
// Compile.  Keys that cannot be typed on a command line are written as
// slash escapes.
#pragma once

#include <string>
#include <string_view>

namespace txl::utility {

/// The longest part of one argument that is used; the rest is dropped.
inline constexpr std::size_t kMaxArgumentKeys = 131;

/// The keys of one argument: "/D" (or "/d") becomes 0x7F, "/E" ESC and "/R"
/// ENTER (CR).  A slash before any other character, or at the end, stays a
/// slash.  Only the first kMaxArgumentKeys characters count.
std::string ExpandSlashEscapes(std::string_view argument);

}  // namespace txl::utility
