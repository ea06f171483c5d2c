// The Gateway link (link type 2, protocol mode 2): register reads and writes
// as short text commands to a gateway that forwards them along a Sy/Max
// route.  One line each way: "A" announces the route, "R first count" reads
// (the reply is the values in decimal), "W first v1 v2 ..." writes; a lone CR
// is the good reply to "A" and "W".
//
// The command and reply texts are pure functions over byte arrays, shared by
// the master (this link) and the slave end (txlsim's Gateway front end).  A
// line is at most kLineRoom bytes, the data area of a frame buffer, so a
// request whose command or reply could be longer is carried by several
// commands: reads of up to kReadChunk registers (a reply of 43 five-digit
// values still fits) and writes of as many values as fit in one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/module_map.h"
#include "link/link_handle.h"
#include "link/serial_line.h"

namespace txl::link {

namespace gateway {
inline constexpr int kMaxRegister = module_map::kModuleRegisters;
inline constexpr std::size_t kLineRoom = kDataAreaSize;  // 263
inline constexpr int kReadChunk = 43;
inline constexpr std::uint8_t kCr = '\r';
inline constexpr std::uint16_t kRouteNotAnnounced = 0xFFFF;
/// Tries of one R or W command whose reply is missing or garbled (a read
/// reply with fewer values than asked; no lone CR to a write) before the
/// request fails with the last try's text.  Sending a command again is
/// harmless: a read changes nothing, and a write writes the same values.
inline constexpr int kCommandTries = 3;

enum class RxState : std::uint8_t { kIdle, kLine, kDrop };
}  // namespace gateway

/// "A" and " %d" for every stored route entry, then CR.  Returns the length.
std::size_t gateway_announce_line(const Route& route, std::uint8_t* data);

/// "R %d %d\r".  Returns the length.
std::size_t gateway_read_command(int first, int count, std::uint8_t* data);

/// "W %d", " %u" for each value, CR, for as many of `values` as fit in one
/// line; `taken` receives how many.  Returns the length.
std::size_t gateway_write_command(int first, std::span<const std::uint16_t> values, std::uint8_t* data,
                                  std::size_t& taken);

/// Reads values from a reply line: while fewer than `count` are read and the
/// current character is a decimal digit, a decimal number (its low 16 bits),
/// then the digits and every following character that is neither a digit
/// nor CR are skipped.  Returns the number of values read.
int gateway_parse_values(std::span<const std::uint8_t> line, int count, std::uint16_t* words);

/// What a reply line says to a read of `count` registers.  Only kValues
/// answers the read: a line ended by CR holding exactly `count` numbers.
/// Fewer numbers is kTooShort; a number more is kTooLong (a digit turned
/// into a blank on the way splits a value and shifts the rest, and a reply
/// to another command has another count); a line ended by a control byte
/// other than CR is kCut, a reply broken on the way whose rest follows as
/// a line of its own.
enum class ReadReply : std::uint8_t { kValues, kTooShort, kTooLong, kCut };
ReadReply gateway_read_reply(std::span<const std::uint8_t> line, int count, std::uint16_t* words);

/// A lone CR: the good reply to "A" and "W".
bool gateway_good_reply(const LinkBuffer& line);

/// A command line as the slave end reads it: the command letter (upper case)
/// and the decimal numbers after it.  `valid` is false for a line that is
/// not a letter followed by blank-separated unsigned numbers and its ending
/// byte (a line cut short by the buffer room has none).
struct GatewayCommand {
  bool valid = false;
  char letter = 0;
  std::vector<long> numbers;
};
GatewayCommand gateway_parse_command(std::span<const std::uint8_t> line);

/// The slave's reply line to a read: the values in decimal with one blank
/// between them, then CR.
std::string gateway_values_line(std::span<const std::uint16_t> values);

/// Framing routines of protocol mode 2: the line receiver (lines are taken
/// only while a reply is awaited; a slave end keeps awaiting_reply set) and
/// the transmitter, which sends a frame's data bytes as they are.
void gateway_receive_byte(SerialLine& line, std::uint8_t byte);
unsigned gateway_transmit_byte(SerialLine& line);
extern const FramingOps kGatewayFraming;

/// Register access over a Gateway link.
extern const LinkOps kGatewayLinkOps;

}  // namespace txl::link
