// The link layer's public interface: open a link to a TXL module, read and
// write blocks of 1 to 128 16-bit registers, learn why the last operation
// failed, close the link.
//
// Every operation returns an integer: a count or 1 when it worked, 0 when it
// failed; the reason for a failure is the handle's error text, read with
// LinkErrorText.  An operation given a handle that is not open (never opened,
// already closed, or corrupted) returns 0 and touches no text.
//
// Several links may be open at once: each handle has its own reader thread,
// buffers and wait countdown, and one request may be outstanding per handle.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace txl::link {

struct LinkHandle;

/// Link types, the values of a handle's link-type field.
enum LinkType : std::uint32_t {
  kLinkSymax = 1,  // Sy/Max COM and Net-to-Net COM
  kLinkGateway = 2,
  kLinkReserved3 = 3,
  kLinkReserved4 = 4,
  kLinkModbusRtu = 5,
  kLinkModbusAscii = 6,
  kLinkModbusTcp = 8,
};

/// A route: the drop count and up to 8 drops, each 0..255 (bit 15 of an
/// entry is the Sy/Max Net-to-Net flag).
struct Route {
  std::uint16_t count = 0;
  std::array<std::uint16_t, 8> drops{};
};

/// Called once per wait tick (about 10 ms) with its argument; returning 0
/// aborts the wait with "Application idle abort".
using IdleRoutine = int (*)(void* argument);

/// Opens a Sy/Max link on a serial port (a "COMn" name or a device path) at
/// 9600 baud, 8 data bits, even parity, one stop bit, BCC block check,
/// standard request format, reply timeout 500 ticks.  Net-to-Net marks the
/// second drop of the route in every request.  Returns nullptr when the port
/// cannot be opened; reports nothing itself.
LinkHandle* OpenSymax(const char* port_name, int net_to_net, const Route& route);

/// The Sy/Max card interface (a card base address CA00..D300 or "SFI610").
/// There is no access path to such a card on this system: always nullptr.
LinkHandle* OpenSylink(const char* card);

/// Gateway link (text commands over a serial port); route count at most 7.
/// Defined with the Gateway backend.
LinkHandle* OpenGateway(const char* port_name, const Route& route);

/// Modbus RTU and ASCII links to one slave address on a serial port.
/// Defined with the Modbus serial backend.
LinkHandle* OpenModbusRtu(const char* port_name, int slave_address);
LinkHandle* OpenModbusAscii(const char* port_name, int slave_address);

/// Modbus TCP link to host:tcp_port, unit address.  Defined with the
/// Modbus TCP backend.
LinkHandle* OpenModbusTcp(const char* host, int tcp_port, int unit_address);

/// Serial line settings and the reply timeout (ticks of 10 ms).  Parity
/// codes: 0 none, 1 even, 2 odd, 3 space, 4 mark (others leave parity as it
/// is); stop-bit code 2 means two stop bits, anything else one.  The
/// inter-byte interval that ends a short read becomes
/// (4 × baud + 153996) / baud ms.  A baud rate of 0 or below, or data bits
/// outside 5..8, leave those settings as they are.  For Modbus TCP only the
/// reply timeout is stored.  Returns 1, or 0 for an invalid handle.
int SetLineParameters(LinkHandle* handle, int baud, int parity, int stop_bits, int reply_timeout,
                      int data_bits);

/// Installs the idle routine; nullptr restores the default (always 1).
/// Returns 1, or 0 for an invalid handle.
int SetIdleCallback(LinkHandle* handle, IdleRoutine routine, void* argument);

/// Sy/Max block check (CRC-16 instead of BCC) and extended request format.
/// Returns 1, or 0 for a null or invalid handle.
int SetSymaxOptions(LinkHandle* handle, int crc, int extended);

/// Reads `count` registers from `first` into `words`.  Returns nonzero when
/// they were read (Sy/Max: the words in the reply; Gateway and Modbus
/// serial: the count; Modbus TCP: 1), 0 on failure.
int ReadRegisters(LinkHandle* handle, int first, int count, std::uint16_t* words);

/// Writes `count` registers from `first`.  Returns nonzero (the count;
/// Modbus TCP: 1) when they were written, 0 on failure.
int WriteRegisters(LinkHandle* handle, int first, int count, const std::uint16_t* words);

/// The text of the last failure, or "Handle not valid" for a handle that is
/// not open.  Valid until the next operation on the handle.
const char* LinkErrorText(LinkHandle* handle);

/// Why the last open on this thread returned none, as a line the caller
/// may print under its own message: the port or host and the system's
/// reason ("COM1 (/dev/ttyS0) is in use by another program",
/// "/dev/ttyS6: No such file or directory", "127.0.0.1:502: Connection
/// refused"); empty when the open failed for a reason of its own (a route
/// too long).  Valid until the next open.
const char* LinkOpenFailure();

/// Ends the link and frees the handle and everything it holds.  Returns 1,
/// or 0 for an invalid handle.
int CloseLink(LinkHandle* handle);

/// Rebuilds and returns the port list: "COMn" names for the serial devices
/// of this machine (COM1 the first of them) and for every TXL_COMn set in
/// the environment, in COM order, at most 39.
const std::vector<std::string>& ListSerialPorts();

/// The device path a port name stands for: "COMn" (any case, optional ":",
/// cut to seven characters) through TXL_COMn or the n-th serial device; an
/// absolute path as it is.  Empty when the name stands for nothing.
std::string ResolvePortName(const std::string& port_name);

}  // namespace txl::link
