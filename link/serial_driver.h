// The serial driver: opens a port for a link, runs the link's reader thread,
// and carries frames between the caller and the protocol's framing routines.
//
// Principles of operation.  One reader thread per link blocks in poll on the
// device and a wake-up descriptor; it never spins (but for the last 50 µs
// before the last piece of a frame on a pseudo-terminal, see
// PacedWriter::end_on_time).  Received bytes are fed to the framing's
// receive_byte under the handle's lock.  Bytes to send are gathered from
// transmit_byte into a chunk of up to write_chunk_size bytes (8 for Sy/Max,
// so acknowledgements and enquiries slip in between small chunks; 258 for
// Gateway and Modbus), which ends early after a frame or a control
// sequence, and handed to a platform::PacedWriter, which reports it
// complete only when the chunk is on the wire: on a real port when the
// output queue has drained, on a pseudo-terminal (handed over in small
// pieces at line pace, so that a frame longer than a chunk has no silence
// in it) after the chunk's wire time at the configured speed, counted from
// when the framing was given what the chunk holds (a frame queued, an
// acknowledgement due), not from when the thread woke for it.  Only then
// is the framing asked for more.  A device that reports end of file, a
// hang-up or a failed read or write has gone away (a pulled USB adapter, a
// virtual module that ended): the thread closes it, gives up the frames in
// hand so that their requests end by the reply timeout, and opens the same
// path again every 100 ms until the device is back; the stop request is
// still served.  The caller's thread never touches the device: SendFrame
// queues a frame and wakes the reader thread, WaitForFrame waits on the
// handle's condition variable in 10 ms ticks.
#pragma once

#include <cstdint>
#include <string>

#include "link/link_handle.h"

namespace txl::link {

/// Opens the port for a serial link (9600 8E1, CTS output flow control,
/// reply timeout 500) and starts its reader thread, which runs `framing`.
/// The handle gets the link type and operations of `ops` and the protocol
/// mode.  With the Gateway/Modbus flag the route count must be at most 7
/// and the stored route becomes the first drop changed by 100 followed by
/// the given drops; chunks are 258 bytes and RTS is toggled around each
/// transmission.  Returns nullptr on any failure (bad route, port name that
/// stands for nothing, device that cannot be opened, no thread).
LinkHandle* OpenSerialLink(const char* port_name, int net_to_net, const Route& route, int gateway_modbus,
                           const LinkOps& ops, const FramingOps& framing, std::uint8_t protocol_mode);

/// Appends the buffer to the transmit queue and starts the transmitter.
/// Frames still waiting in the queue, left by requests that have failed
/// already, go back to the pool first.  Returns 1.
int SendFrame(LinkHandle* handle, LinkBuffer* buffer);

/// The next received frame, waiting up to `ticks` ticks of 10 ms; calls the
/// idle routine once per tick (0 from it ends the wait with "Application
/// idle abort").  Wakes as soon as a frame is queued.  With 0 ticks it only
/// looks.  Returns nullptr when no frame came.
LinkBuffer* WaitForFrame(LinkHandle* handle, int ticks);

/// Returns every queued frame of both queues to the handle's pool.
void FlushLinkQueues(LinkHandle* handle);

/// A free buffer of the handle's pool, or nullptr (shortage).
LinkBuffer* TakeBuffer(LinkHandle& handle);

/// Returns a buffer to the handle's pool.
void ReleaseBuffer(LinkHandle& handle, LinkBuffer* buffer);

/// The line LinkOpenFailure gives for a port that could not be opened:
/// "COM1 (/dev/ttyS0) is in use by another program" for a port another
/// program holds, "<device>: <the system's reason>" otherwise (a COMn name
/// shown with its device), "COM7: no such port on this machine" for a name
/// that stands for nothing.
std::string DescribeOpenFailure(const std::string& port_name, const std::string& device, int error);

/// The inter-byte interval for a speed: (4 × baud + 153996) / baud ms.
constexpr int read_interval_for(int baud) { return (4 * baud + 153996) / baud; }

/// Applies the handle's line settings to its port (used at open and by
/// SetLineParameters); failures are ignored like the system's.
void apply_line_settings(LinkHandle& handle);

/// Stops the reader thread and closes the port (CloseLink of a serial link).
void stop_serial_link(LinkHandle& handle);

}  // namespace txl::link
