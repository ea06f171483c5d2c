// The terminal emulator's rules that need no port or screen: how received
// bytes are shown, how a typed hex line becomes bytes, and which keys send
// escape sequences.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace txl::utility::terminal {

/// The display of received bytes: hex-only mode and the display column
/// (1 to 80).  Output texts end lines with "\r\n".
struct ReceiveDisplay {
  bool hex_only = false;
  int column = 1;
};

/// The text shown for one received byte.  `wants_next` is set when the byte
/// is a CR that needs the next byte (ShowAfterCr) to finish its line.
std::string ShowByte(ReceiveDisplay& display, std::uint8_t byte, bool& wants_next);

/// The end of a CR's display: `next` is the byte that came within 100 ms
/// of it, or nothing.
std::string ShowAfterCr(ReceiveDisplay& display, std::optional<std::uint8_t> next);

/// A typed hex line: the bytes it sends and, when it holds a character
/// that is neither a hex digit nor a blank, that character (the bytes
/// before it are still sent; the value being built is not).
struct HexSequence {
  std::vector<std::uint8_t> bytes;
  std::optional<std::uint8_t> invalid;
};
HexSequence ParseHexSequence(std::string_view line);

/// The bytes an extended key sends (F1 to F4), or an empty view.
std::string_view KeySequence(platform::RawKey key);

}  // namespace txl::utility::terminal
