#pragma once
// The symlinks through which users and tests name the module's
// pseudo-terminals (--link, --port N=PATH).

#include <string>

namespace txl::sim {

/// Puts a symlink to the pseudo-terminal `target` at `path`, replacing an
/// old symlink (a module that was killed leaves one behind) but never any
/// other file.  Returns "" or the reason it could not.
std::string make_link(const std::string& path, const std::string& target);

}  // namespace txl::sim
