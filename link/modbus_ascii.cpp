// Modbus ASCII framing (protocol mode 6): ":", two uppercase hex digits per
// byte of address, data and LRC, then CR LF.  The LRC is the two's
// complement of the 8-bit sum of address and data, so the sum of every byte
// of a good frame, the LRC included, is 0.  The receiver takes only "0".."9"
// and "A".."F" as digits: a frame with any other printable byte (lowercase
// digits too) or with an odd number of digits is dropped like one whose LRC
// fails, since a lost or garbled digit would otherwise shift every byte
// after it.  A ":" inside a frame starts the frame again (its CR was lost).
#include "link/modbus.h"

namespace txl::link {
namespace {

using modbus::AsciiRx;
using modbus::AsciiTx;

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::uint8_t kColon = 0x3A;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;

AsciiTx tx_state(const SerialLine& line) { return static_cast<AsciiTx>(line.tx_state); }
void set_tx(SerialLine& line, AsciiTx s) { line.tx_state = static_cast<std::uint8_t>(s); }

constexpr unsigned kNotADigit = 16;

unsigned digit_value(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10u;
  return kNotADigit;
}

void start_frame(SerialLine& line) {
  line.rx_check = 0;
  line.rx_pos = 0;  // digits taken
  line.rx_room = line.module_end ? modbus::kAsciiModuleRoom : modbus::kAsciiRoom;
  line.rx_state = static_cast<std::uint8_t>(AsciiRx::kFrame);
}

// Ends the frame being received; `by_control` when a control byte (the CR)
// ended it rather than a digit beyond the room.
void end_frame(SerialLine& line, bool by_control) {
  LinkBuffer* b = line.rx_buffer;
  line.rx_buffer = nullptr;
  line.rx_state = static_cast<std::uint8_t>(AsciiRx::kIdle);
  const unsigned bytes = (line.rx_pos + 1u) / 2;  // bytes begun
  if (by_control && bytes > 1) {
    if ((line.rx_check & 0xFF) == 0 && line.rx_pos % 2 == 0) {
      b->address[0] = b->data[0];
      b->length = static_cast<std::uint16_t>(bytes - 2);
      for (unsigned i = 0; i < b->length; ++i) b->data[i] = b->data[i + 1];
      line.receive_queue.push(b);
    } else {
      line.pool->release(b);
    }
    return;
  }
  line.pool->release(b);
  line.end_wait = true;
}

}  // namespace

unsigned modbus_ascii_transmit_byte(SerialLine& line) {
  LinkBuffer* b = line.tx_buffer;
  switch (tx_state(line)) {
    case AsciiTx::kIdle:
      b = line.tx_buffer = line.transmit_queue.pop();
      if (b == nullptr) return kNothingToSend;
      // The address goes in front of the data, so one loop sends them all.
      for (unsigned i = b->length; i > 0; --i) b->data[i] = b->data[i - 1];
      b->data[0] = b->address[0];
      ++b->length;
      line.tx_check = 0;
      line.tx_pos = 0;
      set_tx(line, AsciiTx::kHigh);
      return kColon;
    case AsciiTx::kHigh:
      if (line.tx_pos < b->length) {
        const std::uint8_t byte = b->data[line.tx_pos];
        line.tx_check = static_cast<std::uint16_t>((line.tx_check - byte) & 0xFF);
        set_tx(line, AsciiTx::kLow);
        return static_cast<unsigned char>(kHexDigits[byte >> 4]);
      }
      line.pool->release(b);
      line.tx_buffer = nullptr;
      set_tx(line, AsciiTx::kLrcLow);
      return static_cast<unsigned char>(kHexDigits[line.tx_check >> 4]);
    case AsciiTx::kLow:
      set_tx(line, AsciiTx::kHigh);
      return static_cast<unsigned char>(kHexDigits[b->data[line.tx_pos++] & 0x0F]);
    case AsciiTx::kLrcLow:
      set_tx(line, AsciiTx::kCr);
      return static_cast<unsigned char>(kHexDigits[line.tx_check & 0x0F]);
    case AsciiTx::kCr:
      set_tx(line, AsciiTx::kLf);
      return kCr;
    case AsciiTx::kLf:
      set_tx(line, AsciiTx::kIdle);
      return kLf;
  }
  return kNothingToSend;
}

void modbus_ascii_receive_byte(SerialLine& line, std::uint8_t byte) {
  if (!line.awaiting_reply) return;
  if (static_cast<AsciiRx>(line.rx_state) == AsciiRx::kIdle) {
    if (byte != kColon) return;  // the LF after a frame, noise
    line.rx_buffer = line.pool->take();
    if (line.rx_buffer == nullptr) return;
    start_frame(line);
    return;
  }
  const std::uint8_t c = byte & 0x7F;
  if (c < 0x20 || line.rx_room == 0) {
    end_frame(line, c < 0x20);
    return;
  }
  const unsigned value = digit_value(c);
  if (value == kNotADigit) {
    if (c == kColon) {
      start_frame(line);
    } else {
      line.pool->release(line.rx_buffer);
      line.rx_buffer = nullptr;
      line.rx_state = static_cast<std::uint8_t>(AsciiRx::kIdle);
    }
    return;
  }
  // The LRC of a full-size module frame lies past the data area: it is only
  // summed, and assembled in the spare address byte of the line.
  const std::size_t at = line.rx_pos / 2;
  std::uint8_t& target = at < kDataAreaSize ? line.rx_buffer->data[at] : line.received_sequence;
  if (line.rx_pos % 2 == 0) {
    target = static_cast<std::uint8_t>(value << 4);
  } else {
    target = static_cast<std::uint8_t>(target | value);
    line.rx_check = static_cast<std::uint16_t>((line.rx_check + target) & 0xFF);
  }
  ++line.rx_pos;
  --line.rx_room;
}

const FramingOps kModbusAsciiFraming{modbus_ascii_receive_byte, modbus_ascii_transmit_byte, nullptr};

}  // namespace txl::link
