// One end of a serial line fed with fuzz input, as a serial driver feeds
// it: the input is a run of reads, each a length byte and that many bytes
// (fewer when the input ends).  After every read the line falls silent
// (end_of_read, the end of a Modbus RTU frame), every frame the receiver
// took is handed to the caller and returned to the pool, and the
// transmitter is drained (acknowledgements, replies).  Between reads the
// line must account for every buffer, and no frame may be longer than its
// data area: a breach aborts, which the fuzzer reports as a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "link/buffer.h"
#include "link/serial_line.h"

namespace txl::fuzz {

/// Ends the run with `what` when `condition` does not hold.
inline void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

class FuzzLine {
 public:
  static constexpr std::size_t kBuffers = 4;

  FuzzLine(const link::FramingOps& framing, std::uint8_t protocol_mode) : pool_(kBuffers) {
    line.framing = &framing;
    line.pool = &pool_;
    line.protocol_mode = protocol_mode;
    line.expected_transaction = -1;
  }

  link::SerialLine line;
  link::BufferPool& pool() { return pool_; }

  /// Feeds `input` read by read; `take(frame)` sees every frame taken and
  /// may queue a reply on line.transmit_queue (a buffer from pool()).
  template <class Take>
  void feed(std::span<const std::uint8_t> input, Take take) {
    std::size_t at = 0;
    while (at < input.size()) {
      const std::size_t length = input[at++];
      const std::size_t end = at + length < input.size() ? at + length : input.size();
      for (; at < end; ++at) line.framing->receive_byte(line, input[at]);
      if (line.framing->end_of_read != nullptr) line.framing->end_of_read(line);
      while (link::LinkBuffer* frame = line.receive_queue.pop()) {
        check(frame->length <= link::kDataAreaSize, "a frame longer than its data area");
        take(*frame);
        pool_.release(frame);
      }
      drain();
      check(pool_.free_count() + held() == kBuffers, "a buffer lost or counted twice");
    }
  }

 private:
  // Runs the transmitter until it has nothing to send; one that never
  // stops is a finding.
  void drain() {
    std::size_t sent = 0;
    while (line.framing->transmit_byte(line) < 256) {
      check(++sent < 16 * link::kDataAreaSize, "a transmitter that never ends");
    }
  }

  std::size_t held() const {
    return (line.rx_buffer != nullptr) + (line.tx_buffer != nullptr) + line.receive_queue.size() +
           line.transmit_queue.size();
  }

  link::BufferPool pool_;
};

}  // namespace txl::fuzz
