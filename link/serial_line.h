// The byte-level state of one end of a serial line, and the routines a
// protocol plugs into the serial driver.
//
// A protocol's framing is three routines over a SerialLine: receive_byte is
// fed every received byte, transmit_byte is asked for the next byte to send
// (a value of 256 or more: nothing to send now), end_of_read is told when the
// line has fallen silent for the inter-byte interval after some bytes (the
// end of a Modbus RTU frame).  They take frames from the transmit queue, put
// complete frames on the receive queue and take and return buffers from the
// line's pool; they never block and never touch a device, so the same
// routines run inside a link handle's reader thread, inside txlsim, and
// byte by byte in unit tests.
//
// Whoever owns the line calls the routines under its lock.  A routine that
// queues a control sequence sets `kick`, and the owner then starts the
// transmitter if it is not already sending.
#pragma once

#include <cstdint>

#include "link/buffer.h"

namespace txl::link {

struct SerialLine;

inline constexpr unsigned kNothingToSend = 0xFFFF;

struct FramingOps {
  void (*receive_byte)(SerialLine& line, std::uint8_t byte);
  unsigned (*transmit_byte)(SerialLine& line);
  void (*end_of_read)(SerialLine& line);  // may be null
};

struct SerialLine {
  const FramingOps* framing = nullptr;
  BufferPool* pool = nullptr;
  FrameQueue receive_queue;
  FrameQueue transmit_queue;
  std::uint8_t protocol_mode = 1;  // 1 Sy/Max, 2 Gateway, 5 Modbus RTU, 6 Modbus ASCII

  // Receiver.
  std::uint8_t rx_state = 0;  // 0 idle
  std::uint8_t rx_flags = 0;
  LinkBuffer* rx_buffer = nullptr;
  std::uint16_t rx_pos = 0;   // next write position in the current target area
  std::uint16_t rx_room = 0;  // room left there
  std::uint16_t rx_check = 0;
  std::uint8_t reply_control = 0x15;      // NAK
  std::uint8_t received_sequence = 0x15;  // Sy/Max sequence or Modbus RTU address

  // Transmitter.
  std::uint8_t tx_state = 0;  // 0 idle
  std::uint16_t tx_flags = 0;
  LinkBuffer* tx_buffer = nullptr;
  std::uint16_t tx_pos = 0;
  std::uint16_t tx_count = 0;
  std::uint16_t tx_check = 0;
  std::uint8_t sequence = 0x11;  // DC1
  std::uint8_t enquiry_count = 0;
  std::uint8_t resend_count = 0;
  /// Set by transmit_byte when the byte it returned ends something the far
  /// end acts on (Sy/Max: a frame's block check, before the fill bytes; the
  /// last byte of an acknowledgement or enquiry, before the frame or fill
  /// bytes after it): the sender ends its chunk there, so that a paced
  /// pseudo-terminal hands that byte over when its wire time ends and not
  /// with the bytes after it.  The sender clears it.
  bool tx_chunk_end = false;

  /// Gateway and Modbus serial receivers accept bytes only while set; a
  /// slave end (txlsim) keeps it set.
  bool awaiting_reply = false;
  /// Sy/Max: the transaction byte a good frame must carry to be queued;
  /// negative queues every good frame (the slave end).
  int expected_transaction = -1;

  /// The module end of the line (txlsim); each framing says what changes
  /// there.  Sy/Max: a good request frame also ends the wait for the
  /// acknowledgement of the reply sent before it, since a master asks again
  /// only once it has that reply or has given up on it.
  bool module_end = false;

  /// Set by a routine that needs the transmitter started.
  bool kick = false;
  /// Set by a receiver to end the current wait for a frame at once (the
  /// wait clears it); the requester clears it before it sends.
  bool end_wait = false;
  /// Set by a receiver when a whole reply failed its block check.
  bool bad_check = false;
  /// Bytes a link's reader thread has fed to receive_byte (wrapping): a
  /// requester that sees it unchanged over a wait knows the line was quiet.
  std::uint32_t rx_bytes = 0;
};

}  // namespace txl::link
