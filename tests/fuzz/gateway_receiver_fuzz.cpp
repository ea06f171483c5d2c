// The Gateway line receiver at the master end of a link, and the reading of
// the reply lines it takes.  Input: a byte of switches (bit 0 a reply is
// awaited), the number of values asked for, then the reads.
#include <cstddef>
#include <cstdint>

#include "link/gateway.h"
#include "tests/fuzz/serial_line_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace txl::link;
  if (size < 2) return 0;
  txl::fuzz::FuzzLine end(kGatewayFraming, 2);
  end.line.awaiting_reply = (data[0] & 1) != 0;
  const int count = 1 + data[1] % gateway::kReadChunk;
  end.feed({data + 2, size - 2}, [&](const LinkBuffer& reply) {
    std::uint16_t words[gateway::kReadChunk];
    const int read = gateway_parse_values({reply.data.data(), reply.length}, count, words);
    txl::fuzz::check(read >= 0 && read <= count, "more values read than asked for");
    const ReadReply verdict = gateway_read_reply({reply.data.data(), reply.length}, count, words);
    txl::fuzz::check(verdict != ReadReply::kValues || read == count, "a short reply taken for the values");
    gateway_good_reply(reply);
  });
  return 0;
}
