// The module end of a serial line, shared by every serial front end
// (Sy/Max, Gateway, Modbus RTU and ASCII): a pseudo-terminal of its own,
// or an existing port given with --device.
//
// Principles of operation.  The carrier opens a pseudo-terminal (and the
// --link symlink to it), or the --device port through the platform's serial
// layer, announces where it is and runs one loop waiting on the port (the
// pseudo-terminal's master side) and the stop event.  Received bytes pass the fault
// generator (dropped, corrupted, or held for the delay) and are fed to the
// front end's framing, the same receive-byte routine the link layer runs,
// on a SerialLine of the carrier's own; a short silence of the inter-byte
// interval calls the framing's end_of_read (Modbus RTU).  Every complete
// frame on the line's receive queue is handed to `serve`, whose reply
// frame goes on the transmit queue.  The transmitter is asked for bytes a
// chunk at a time, each chunk passes the fault generator and goes to a
// platform::PacedWriter, the same the link layer sends with: it hands the
// chunk to the pseudo-terminal in small pieces at --baud and the next chunk
// waits for the chunk's wire time, so the peer sees a module at line speed
// and a long frame without a silence in it; the last piece of a reply or
// an acknowledgement is handed over on time (PacedWriter::end_on_time).
// With --silent bytes are read and logged but nothing is ever sent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/buffer.h"
#include "link/serial_line.h"
#include "sim/front_end.h"

namespace txl::sim {

struct SerialSlave {
  const char* name;  // for the log, e.g. "symax"
  const link::FramingOps* framing;
  std::size_t chunk_size;  // bytes per write: 8 for Sy/Max, 258 for the others
  /// Prepares the line once before the loop (block check mode, accept-all
  /// flags ...); may be null.
  void (*setup)(link::SerialLine& line, const SimContext& context);
  /// Answers one received frame: fills `reply` and returns true, or returns
  /// false to send nothing.  `reply` comes fresh from the pool.
  bool (*serve)(SimContext& context, const link::LinkBuffer& request, link::LinkBuffer& reply);
};

/// The serial front ends, for run_serial_slave (and for tests that feed
/// their framing and serve without a pseudo-terminal).
extern const SerialSlave kSymaxSlave;
extern const SerialSlave kGatewaySlave;
extern const SerialSlave kRtuSlave;
extern const SerialSlave kAsciiSlave;

/// Runs a serial front end until the stop event; returns the exit status
/// (1 when the pseudo-terminal or the symlink cannot be made, or the
/// --device port cannot be opened, with the reason on standard error).
int run_serial_slave(SimContext& context, const SerialSlave& slave);

}  // namespace txl::sim
