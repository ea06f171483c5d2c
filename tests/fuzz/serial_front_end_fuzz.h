// txlsim's serial front ends fed with fuzz input as their carrier feeds
// them: the front end's framing at the module end of a line, every frame
// it takes served on a fresh register store and the reply sent.  Input: a
// byte of options (bit 0 --crc, bit 1 --address 0: every address
// answered), then the reads (serial_line_fuzz.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/serial.h"
#include "sim/frame_log.h"
#include "sim/register_store.h"
#include "sim/serial_carrier.h"
#include "sim/sim_options.h"
#include "tests/fuzz/serial_line_fuzz.h"

namespace txl::fuzz {

inline void fuzz_serial_front_end(const sim::SerialSlave& slave, std::uint8_t protocol_mode,
                                  const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  sim::SimOptions options;
  options.crc = (data[0] & 1) != 0;
  options.address = (data[0] & 2) != 0 ? 0 : 1;
  sim::RegisterStore store(options.module);
  sim::FrameLog log;
  platform::WakeEvent stop;
  sim::SimContext context{options, store, log, stop};
  FuzzLine end(*slave.framing, protocol_mode);
  if (slave.setup != nullptr) slave.setup(end.line, context);
  end.feed({data + 1, size - 1}, [&](const link::LinkBuffer& request) {
    link::LinkBuffer* reply = end.pool().take();
    if (reply != nullptr && slave.serve(context, request, *reply)) {
      check(reply->length <= link::kDataAreaSize, "a reply longer than its data area");
      end.line.transmit_queue.push(reply);
    } else if (reply != nullptr) {
      end.pool().release(reply);
    }
  });
}

}  // namespace txl::fuzz
