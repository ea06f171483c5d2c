// Modbus RTU framing (protocol mode 5): address, data, CRC-16 low byte then
// high byte.  The receiver keeps the running CRC over everything it
// stores, so a good frame, its two CRC bytes included, leaves 0.
//
// A frame has no end marker.  The receiver knows how long the frames it
// expects are from their function and byte count (a master: the replies to
// functions 3 and 16 and exception replies; the module end: the requests
// of the functions it serves), and ends such a frame at that length: taken
// when its CRC checks, else dropped, and at the master end the wait for
// the reply ends at once with the failed check noted.  The silence of the
// inter-byte interval, which the serial driver reports through
// end_of_read, does not split such a frame (a stall on a loaded machine
// only delays it); it ends frames of other functions, a frame shorter than
// its byte count says that checks as it is, and garbage, so the receiver
// finds the next frame.
#include "common/crc16.h"
#include "link/modbus.h"

namespace txl::link {
namespace {

using modbus::RtuRx;
using modbus::RtuTx;

RtuTx tx_state(const SerialLine& line) { return static_cast<RtuTx>(line.tx_state); }
void set_tx(SerialLine& line, RtuTx s) { line.tx_state = static_cast<std::uint8_t>(s); }
RtuRx rx_state(const SerialLine& line) { return static_cast<RtuRx>(line.rx_state); }
void set_rx(SerialLine& line, RtuRx s) { line.rx_state = static_cast<std::uint8_t>(s); }

std::uint8_t send_checked(SerialLine& line, std::uint8_t byte) {
  line.tx_check = crc16_update(line.tx_check, byte);
  return byte;
}

// Functions the module end frames by their length besides 3 and 16.
constexpr std::uint8_t kReadInput = 4;
constexpr std::uint8_t kWriteSingle = 6;
constexpr std::uint8_t kReadWriteMultiple = 23;

// True when the frame being received has a function whose length this end
// knows (or will know from its byte count).
bool known_function(const SerialLine& line) {
  if (line.rx_pos < 1) return false;
  const std::uint8_t function = line.rx_buffer->data[0];
  if (!line.module_end) {
    return (function & modbus::kExceptionBit) != 0 || function == modbus::kReadHolding ||
           function == modbus::kWriteMultiple;
  }
  return function == modbus::kReadHolding || function == kReadInput || function == kWriteSingle ||
         function == modbus::kWriteMultiple || function == kReadWriteMultiple;
}

// The data length (CRC included) of the frame being received, judged from
// the bytes so far, or 0 while unknown (or for a function it does not know).
std::size_t expected_length(const SerialLine& line) {
  if (!known_function(line)) return 0;
  const std::uint8_t* d = line.rx_buffer->data.data();
  const std::uint8_t function = d[0];
  // A byte count of 0 stands for 256: no block is empty.
  const auto block = [](std::uint8_t byte_count) { return byte_count == 0 ? 256u : byte_count; };
  if (!line.module_end) {
    if ((function & modbus::kExceptionBit) != 0) return 2 + 2;
    if (function == modbus::kWriteMultiple) return 5 + 2;
    return line.rx_pos < 2 ? 0 : 2 + block(d[1]) + 2;
  }
  if (function == modbus::kWriteMultiple) return line.rx_pos < 6 ? 0 : 6 + block(d[5]) + 2;
  if (function == kReadWriteMultiple) return line.rx_pos < 10 ? 0 : 10 + block(d[9]) + 2;
  return 5 + 2;
}

void queue_frame(SerialLine& line, LinkBuffer* b) {
  b->length = static_cast<std::uint16_t>(line.rx_pos - 2);
  b->address[0] = line.received_sequence;
  line.receive_queue.push(b);
}

}  // namespace

unsigned modbus_rtu_transmit_byte(SerialLine& line) {
  switch (tx_state(line)) {
    case RtuTx::kIdle:
      line.tx_buffer = line.transmit_queue.pop();
      if (line.tx_buffer == nullptr) return kNothingToSend;
      line.tx_check = kCrc16Initial;
      line.tx_pos = 0;
      set_tx(line, RtuTx::kData);
      return send_checked(line, line.tx_buffer->address[0]);
    case RtuTx::kData:
      if (line.tx_pos < line.tx_buffer->length)
        return send_checked(line, line.tx_buffer->data[line.tx_pos++]);
      set_tx(line, RtuTx::kCrcHigh);
      return line.tx_check & 0xFF;
    case RtuTx::kCrcHigh:
      line.pool->release(line.tx_buffer);
      line.tx_buffer = nullptr;
      set_tx(line, RtuTx::kIdle);
      return line.tx_check >> 8;
  }
  return kNothingToSend;
}

void modbus_rtu_receive_byte(SerialLine& line, std::uint8_t byte) {
  if (!line.awaiting_reply) return;
  switch (rx_state(line)) {
    case RtuRx::kIdle:
      line.rx_buffer = line.pool->take();
      if (line.rx_buffer == nullptr) return;  // no buffer: the byte is lost
      line.rx_check = crc16_update(kCrc16Initial, byte);
      line.received_sequence = byte;
      line.rx_pos = 0;
      line.rx_room = line.module_end ? modbus::kRtuModuleRoom : modbus::kRtuRoom;
      set_rx(line, RtuRx::kFrame);
      return;
    case RtuRx::kFrame:
      if (line.rx_room == 0) {
        // Longer than any reply: drop it and stop waiting for it.
        line.pool->release(line.rx_buffer);
        line.rx_buffer = nullptr;
        line.end_wait = true;
        set_rx(line, RtuRx::kDiscard);
        return;
      }
      // The last two bytes are the CRC: summed, and kept only while they fit.
      if (line.rx_pos < kDataAreaSize) line.rx_buffer->data[line.rx_pos] = byte;
      ++line.rx_pos;
      --line.rx_room;
      line.rx_check = crc16_update(line.rx_check, byte);
      if (line.rx_pos == expected_length(line)) {
        if (line.rx_check == 0) {
          queue_frame(line, line.rx_buffer);  // complete: no need to wait for the silence
        } else {
          line.pool->release(line.rx_buffer);
          if (!line.module_end) {
            line.bad_check = true;
            line.end_wait = true;
          }
        }
        line.rx_buffer = nullptr;
        set_rx(line, RtuRx::kIdle);
      }
      return;
    case RtuRx::kDiscard:
      return;
  }
}

void modbus_rtu_end_of_read(SerialLine& line) {
  if (LinkBuffer* b = line.rx_buffer) {
    const bool checks = line.rx_pos > 2 && line.rx_check == 0;
    if (!checks && known_function(line)) return;  // a stall inside a frame: it goes on
    line.rx_buffer = nullptr;
    if (checks) {
      queue_frame(line, b);
    } else {
      line.pool->release(b);
    }
  }
  set_rx(line, RtuRx::kIdle);
}

const FramingOps kModbusRtuFraming{modbus_rtu_receive_byte, modbus_rtu_transmit_byte, modbus_rtu_end_of_read};

}  // namespace txl::link
