// The Sy/Max receiver at the master end of a link, and the checks of the
// read and write replies it takes.  Input: a byte of switches (bit 0 a
// reply is awaited, bit 1 CRC block check), the transaction awaited (255:
// any), the register count asked for, then the reads.
#include <cstddef>
#include <cstdint>

#include "link/symax.h"
#include "tests/fuzz/serial_line_fuzz.h"

namespace {

using txl::fuzz::check;

void check_outcome(const txl::link::SymaxOutcome& outcome, int count) {
  check(outcome.count == 0 || outcome.count == count, "a reply taken for another count");
  check((outcome.count == 0) != outcome.error.empty(), "a failure without its text, or a success with one");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace txl::link;
  if (size < 3) return 0;
  txl::fuzz::FuzzLine end(kSymaxFraming, 1);
  end.line.awaiting_reply = (data[0] & 1) != 0;
  if (data[0] & 2) end.line.tx_flags |= symax::kFlagCrc;
  end.line.expected_transaction = data[1] == 0xFF ? -1 : data[1];
  const int count = 1 + data[2] % 128;
  end.feed({data + 3, size - 3}, [&](const LinkBuffer& reply) {
    std::uint16_t words[128];
    check_outcome(symax_read_reply(reply, data[1], count, words), count);
    check_outcome(symax_write_reply(reply, data[1], count), count);
  });
  return 0;
}
