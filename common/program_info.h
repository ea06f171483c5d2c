// What every program prints for --version, and the pointer to --help that
// follows a usage error, so that all five programs answer alike.
#pragma once

#include <string>
#include <string_view>

#include "common/version.h"

namespace txl {

/// The program's name as it was started: the last part of argv[0].
inline std::string program_name(const char* argv0) {
  const std::string_view path = argv0 != nullptr ? argv0 : "";
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

inline constexpr const char* kMitLicence = "Released under the MIT License.";
/// txlsim links the Unicorn engine (GPL-2).
inline constexpr const char* kGpl2Licence =
    "Distributed under the GPL-2, as it links the Unicorn CPU emulator;\n"
    "its own source is under the MIT License.";

/// "<program> (TXL toolchain) <release>", the copyright line and the
/// licence the program is distributed under.
inline std::string version_text(const std::string& program, const char* licence = kMitLicence) {
  return program + " (TXL toolchain) " + kToolchainVersion + "\nCopyright (c) 2026 Veskaran R&D.  " +
         licence + "\n";
}

/// The line after a usage error's own line.
inline std::string help_hint(const std::string& program) {
  return "Try '" + program + " --help' for more information.\n";
}

}  // namespace txl
