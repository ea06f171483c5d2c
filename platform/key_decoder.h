// The terminal's input as PC-style raw keys: the escape sequences of the
// different terminals, UTF-8 characters and DEL, decoded without any I/O so
// that the decoder can be tested byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/console.h"

namespace txl::platform {

/// How long a lone ESC waits for the rest of an escape sequence.  Terminals
/// send a key's sequence in one write, so this only matters on slow links.
inline constexpr int kEscapeWaitMs = 25;

/// Turns terminal input bytes into raw keys.  Known sequences: CSI (ESC [)
/// with numeric parameters and '~' or a letter, SS3 (ESC O) letters, the
/// Linux console's ESC [ [ A to E for F1 to F5, rxvt's Ctrl forms ending in
/// '^', UTF-8 characters (mapped to code page 437), and DEL (the Backspace
/// key) delivered as 8.  Unknown sequences are dropped whole.
class KeyDecoder {
 public:
  void Feed(const std::uint8_t* bytes, std::size_t count);
  /// Takes the next complete key.  With `flush` (no byte came within the
  /// escape wait), an unfinished sequence gives up: its ESC is delivered as
  /// a key and the bytes after it are decoded on their own.
  bool Next(RawKey& key, bool flush);
  bool HasPending() const { return !pending_.empty(); }

 private:
  std::string pending_;
};

}  // namespace txl::platform
