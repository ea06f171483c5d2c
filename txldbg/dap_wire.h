// The Debug Adapter Protocol's base framing: each message a header part of
// "Name: value" lines ended by CRLF, a blank CRLF line, and then exactly
// Content-Length bytes of JSON.
#pragma once

#include <istream>
#include <ostream>
#include <string>

namespace txl::txldbg {

/// A message body larger than this is refused (the stream is then lost).
inline constexpr std::size_t kMaxDapMessage = 16 * 1024 * 1024;

enum class WireRead { kMessage, kEnd, kBad };

/// Reads one message's body.  kEnd at the end of input before a message
/// starts; kBad with `error` for a damaged header (no Content-Length, a
/// bad or too large length, a line without a colon) or input that ends
/// inside a message.
WireRead read_dap_message(std::istream& in, std::string& body, std::string& error);

/// Writes `body` with its header and flushes.
void write_dap_message(std::ostream& out, const std::string& body);

}  // namespace txl::txldbg
