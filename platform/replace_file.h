// Writing a whole file safely: the bytes go to a new file beside the name,
// which is then renamed over it.  A reader never sees half a file, and
// whatever sat at the name (a symbolic link included) is replaced, never
// written through.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace txl::platform {

/// Writes `bytes` as the file `path`; "" or the failure ("cannot write
/// PATH: reason").  Nothing is left behind when it fails.
std::string replace_file(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace txl::platform
