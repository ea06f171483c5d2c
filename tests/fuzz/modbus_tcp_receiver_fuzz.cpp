// The Modbus TCP reply at the master end of a link: the stream cut into
// frames by the header's length field as the link reads it (a length that
// leaves the longest reply behind ends the stream), each frame's age
// against the request and its check.  Input: the unit asked, the function
// (bit 0: 16 write, else 3 read), the register count, the transaction
// number of the request (two bytes), then the stream.
#include <cstddef>
#include <cstdint>
#include <string>

#include "link/modbus.h"
#include "tests/fuzz/serial_line_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace txl::link::modbus;
  if (size < 5) return 0;
  const std::uint8_t unit = data[0];
  const std::uint8_t function = (data[1] & 1) != 0 ? kWriteMultiple : kReadHolding;
  const int count = 1 + data[2] % kMaxRegisters;
  const auto current = static_cast<std::uint16_t>(data[3] << 8 | data[4]);
  std::span<const std::uint8_t> stream(data + 5, size - 5);
  while (stream.size() >= kTcpHeaderSize) {
    const std::size_t length = kTcpHeaderSize + static_cast<std::size_t>(stream[4] << 8 | stream[5]);
    if (length > kTcpMaxFrame || length > stream.size()) break;
    const std::span<const std::uint8_t> frame = stream.first(length);
    stream = stream.subspan(length);
    if (tcp_reply_is_older(tcp_transaction(frame), current)) continue;
    std::uint16_t words[kMaxRegisters];
    std::string error;
    const int result = check_tcp_reply(frame, unit, function, count, words, error);
    txl::fuzz::check(result == 0 || result == 1, "a check that is neither taken nor refused");
    txl::fuzz::check((result == 0) != error.empty(), "a failure without its text, or a success with one");
  }
  return 0;
}
