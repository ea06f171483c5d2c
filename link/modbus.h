// Modbus: the protocol data units of function 3 (read holding registers)
// and 16 (write multiple registers) with their reply checks, the RTU and
// ASCII serial framings, and the Modbus TCP request and reply.
//
// The framing routines are the same at both ends of a line: a link handle's
// reader thread runs them as the master, txlsim as the slave.  They work on a
// SerialLine and nothing else, and a frame in a LinkBuffer is the slave
// address in address[0] and the function code and its data in the data area
// (the length counts the data area only).  The request builders and reply
// checks are pure functions over byte spans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/module_map.h"
#include "link/link_handle.h"
#include "link/serial_line.h"

namespace txl::link {

namespace modbus {

inline constexpr std::uint8_t kReadHolding = 3;
inline constexpr std::uint8_t kWriteMultiple = 16;
inline constexpr std::uint8_t kExceptionBit = 0x80;

/// Room of the receivers: bytes after the address (RTU), hex digits (ASCII).
/// A master's replies are at most 260 bytes after the address.  The module
/// end (txlsim) must take a write of 128 registers, 262 bytes and the check
/// after the address, so its room is larger; the check itself is never kept
/// in the buffer, only summed, so the frame still fits the data area.
inline constexpr std::uint16_t kRtuRoom = 263;
inline constexpr std::uint16_t kAsciiRoom = 526;
inline constexpr std::uint16_t kRtuModuleRoom = 264;
inline constexpr std::uint16_t kAsciiModuleRoom = 528;

enum class RtuTx : std::uint8_t { kIdle, kData, kCrcHigh };
enum class RtuRx : std::uint8_t { kIdle, kFrame, kDiscard };
enum class AsciiTx : std::uint8_t { kIdle, kHigh, kLow, kLrcLow, kCr, kLf };
enum class AsciiRx : std::uint8_t { kIdle, kFrame };

/// Writes the request PDU for reading `count` registers from module
/// register `first` (data address first − 1, 16 bits) and returns its
/// length (5).
std::size_t build_read_request(std::uint8_t* pdu, int first, int count);

/// The same for writing `count` registers (6 + 2 × count bytes).
std::size_t build_write_request(std::uint8_t* pdu, int first, int count, const std::uint16_t* words);

/// Checks a read reply from a serial slave (the reply's address and PDU)
/// against the request; on success copies the values and returns `count`,
/// else returns 0 with the reason in `error`.
int check_serial_read_reply(std::uint8_t slave, std::uint8_t address, std::span<const std::uint8_t> pdu,
                            int count, std::uint16_t* words, std::string& error);

/// The same for a write reply; returns `count` or 0.
int check_serial_write_reply(std::uint8_t slave, std::uint8_t address, std::span<const std::uint8_t> pdu,
                             int count, std::string& error);

/// The Modbus TCP header: transaction, protocol 0, length of the rest.
inline constexpr std::size_t kTcpHeaderSize = 6;
/// Blocks go up to 128 registers, beyond the 125 of standard Modbus, so
/// the longest frame either way is a write of 128: header, unit, function,
/// address, count, byte count and 256 bytes of values.
inline constexpr int kMaxRegisters = module_map::kMaxBlock;
inline constexpr std::size_t kTcpMaxFrame = kTcpHeaderSize + 7 + 2 * kMaxRegisters;

/// Builds a Modbus TCP request (header, unit, PDU) and returns its length.
std::size_t build_tcp_request(std::uint8_t* frame, std::uint16_t transaction, std::uint8_t unit,
                              std::uint8_t function, int first, int count, const std::uint16_t* words);

/// The transaction identifier of a received frame.
inline std::uint16_t tcp_transaction(std::span<const std::uint8_t> frame) {
  return static_cast<std::uint16_t>(frame[0] << 8 | frame[1]);
}

/// True when a reply's transaction identifier belongs to a request sent
/// before the current one (counting modulo 2^16, so the counter may wrap).
bool tcp_reply_is_older(std::uint16_t reply, std::uint16_t current);

/// Checks a whole Modbus TCP reply frame against the request.  Returns 1
/// (read: values copied) or 0 with the reason in `error`.
int check_tcp_reply(std::span<const std::uint8_t> frame, std::uint8_t unit, std::uint8_t function, int count,
                    std::uint16_t* words, std::string& error);

/// The text for a socket error code, nullptr for codes that have none.
const char* socket_error_text(int code);

/// True for the codes after which the connection is made anew.
bool socket_error_reconnects(int code);

/// A host written as four decimal numbers separated by dots, each taken
/// modulo 256; nullopt for anything else (a name).
std::optional<std::uint32_t> parse_dotted_address(const std::string& host);

}  // namespace modbus

/// Framing routines of protocol mode 5 (RTU); end_of_read ends a frame.
unsigned modbus_rtu_transmit_byte(SerialLine& line);
void modbus_rtu_receive_byte(SerialLine& line, std::uint8_t byte);
void modbus_rtu_end_of_read(SerialLine& line);
extern const FramingOps kModbusRtuFraming;

/// Framing routines of protocol mode 6 (ASCII).
unsigned modbus_ascii_transmit_byte(SerialLine& line);
void modbus_ascii_receive_byte(SerialLine& line, std::uint8_t byte);
extern const FramingOps kModbusAsciiFraming;

/// The link types: Modbus RTU (5) and ASCII (6) over the serial driver, and
/// Modbus TCP (8).  Opened from options, the route's first drop is the slave
/// or unit address (1 when there is no route).
extern const LinkOps kModbusRtuLinkOps;
extern const LinkOps kModbusAsciiLinkOps;
extern const LinkOps kModbusTcpLinkOps;

}  // namespace txl::link
