// The Sy/Max protocol: the byte-level frame protocol (DLE framing, BCC or
// CRC block check, acknowledgement, enquiry and retry) and the register read
// and write requests with their replies.
//
// The framing routines are the same at both ends of a line: a link handle's
// reader thread runs them as the master, txlsim as the module.  They work on
// a SerialLine and nothing else.  Transmit flags (low byte of tx_flags):
// 0x01 send a DLE next (second DLE of a doubled data byte), 0x02 send ENQ
// next, 0x04 send DLE then the reply control character, 0x08 send the reply
// control character, 0x10 send DLE then SYN, 0x20 send SYN, 0x40 CRC mode,
// 0x80 the next byte must come from the frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "link/link_handle.h"
#include "link/serial_line.h"

namespace txl::link {

namespace symax {
inline constexpr std::uint8_t kSoh = 0x01;
inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kEnq = 0x05;
inline constexpr std::uint8_t kDle = 0x10;
inline constexpr std::uint8_t kDc1 = 0x11;
inline constexpr std::uint8_t kDc2 = 0x12;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kSyn = 0x16;
inline constexpr std::uint8_t kFill = 0xFE;

inline constexpr std::uint16_t kFlagDle = 0x01;
inline constexpr std::uint16_t kFlagEnq = 0x02;
inline constexpr std::uint16_t kFlagReply = 0x04;
inline constexpr std::uint16_t kFlagReplyChar = 0x08;
inline constexpr std::uint16_t kFlagSyn = 0x10;
inline constexpr std::uint16_t kFlagSynChar = 0x20;
inline constexpr std::uint16_t kFlagCrc = 0x40;
inline constexpr std::uint16_t kFlagInFrame = 0x80;

inline constexpr int kFillBytes = 10;
inline constexpr int kEnquiries = 32;
inline constexpr int kResends = 8;

/// Reply opcodes (data byte 0).
inline constexpr std::uint8_t kReplyRead = 0x86;
inline constexpr std::uint8_t kReplyExtendedRead = 0x90;
inline constexpr std::uint8_t kReplyWrite = 0x80;
inline constexpr std::uint8_t kReplyExtendedWrite = 0x92;
inline constexpr std::uint8_t kReplyError = 0xA2;

/// Request opcodes.
inline constexpr std::uint8_t kRead = 0x00;
inline constexpr std::uint8_t kExtendedRead = 0x20;
inline constexpr std::uint8_t kWrite = 0x02;
inline constexpr std::uint8_t kExtendedWrite = 0x1E;

enum class TxState : std::uint8_t {
  kIdle,
  kStart,
  kSoh,
  kSequence,
  kRoute,
  kStx,
  kData,
  kEtx,
  kCheckHigh,
  kCheckLow,
  kWaitAck,
};
enum class RxState : std::uint8_t { kIdle, kSequence, kRoute, kData, kCheckHigh, kCheckLow };
}  // namespace symax

/// Framing routines of protocol mode 1.
unsigned symax_transmit_byte(SerialLine& line);
void symax_receive_byte(SerialLine& line, std::uint8_t byte);
extern const FramingOps kSymaxFraming;

/// Register access over a Sy/Max link (link type 1), plain and Net-to-Net.
extern const LinkOps kSymaxLinkOps;
extern const LinkOps kNetToNetLinkOps;

/// Writes the route characters of `route` and the two 0xFF marker bytes.
void symax_route_characters(const Route& route, std::array<std::uint8_t, kAddressAreaSize>& area);

/// True when a buffer's route area holds hex digit pairs (either case,
/// bit 7 ignored) ending exactly at the 0xFF marker.
bool symax_route_valid(const LinkBuffer& buffer);

/// Request data of a read or write in the standard or extended format;
/// returns the data length.  `first` is the register (byte address 2 × first − 2).
std::size_t symax_read_request(std::uint8_t* data, bool extended, std::uint8_t transaction, int first,
                               int count);
std::size_t symax_write_request(std::uint8_t* data, bool extended, std::uint8_t transaction, int first,
                                std::span<const std::uint16_t> words);

/// What a reply to a read or write request means, without a handle: the
/// checks and error texts of ReadRegisters and WriteRegisters over Sy/Max
/// (a master that is no link handle, the emulated module, uses them too).
struct SymaxOutcome {
  int count = 0;         // registers read or written; 0: failed
  std::string error;     // the error text when it failed
  int device_code = -1;  // the status or error code the device replied with
};
/// A read reply to the request with transaction byte `transaction` for
/// `count` registers; on success the words are copied to `words`.
SymaxOutcome symax_read_reply(const LinkBuffer& reply, int transaction, int count, std::uint16_t* words);
SymaxOutcome symax_write_reply(const LinkBuffer& reply, int transaction, int count);

}  // namespace txl::link
