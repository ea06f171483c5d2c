// UTF-8 and the UTF-16 of the Win32 "W" functions, for the Windows
// implementations in this folder: the rest of the tree keeps names in UTF-8.
#pragma once

#include <string>

namespace txl::platform::win32 {

/// The UTF-16 form of a UTF-8 text (invalid sequences become U+FFFD).
std::wstring widen(const std::string& utf8);

/// The UTF-8 form of a UTF-16 text.
std::string narrow(const std::wstring& utf16);

}  // namespace txl::platform::win32
