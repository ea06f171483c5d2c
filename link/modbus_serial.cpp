// Modbus RTU and ASCII links: the open calls and the function 3 and 16
// requests over the serial driver.  A request takes a buffer, queues it for
// the framing's transmitter, waits for the reply frame the receiver queues
// and checks it; the receiver takes bytes only while a reply is awaited.
#include <mutex>
#include <span>
#include <string>

#include "link/backends.h"
#include "link/modbus.h"
#include "link/serial_driver.h"

namespace txl::link {
namespace {

std::uint8_t slave_address(const LinkHandle& h) { return static_cast<std::uint8_t>(h.route.drops[0] & 0xFF); }

// Starting a request, the receiver starts afresh: replies nobody waits for
// any more and the rest of a frame an earlier request gave up go back to
// the pool.  Ending one, returns whether a whole reply failed its check.
bool set_awaiting(LinkHandle& h, bool awaiting) {
  std::lock_guard<std::mutex> g(h.lock);
  h.line.awaiting_reply = awaiting;
  if (awaiting) {
    h.pool.release_all(h.line.receive_queue);
    h.pool.release(h.line.rx_buffer);
    h.line.rx_buffer = nullptr;
    h.line.rx_state = 0;
    h.line.end_wait = false;
    h.line.bad_check = false;
  }
  return h.line.bad_check;
}

// One request and its reply.  `words_out` is null for a write.
int request(LinkHandle& h, int first, int count, const std::uint16_t* words_in, std::uint16_t* words_out) {
  if (count == 0) return 0;
  const bool write = words_out == nullptr;
  LinkBuffer* b = TakeBuffer(h);
  if (b == nullptr) {
    set_error(h, "Buffer shortage, try again");
    FlushLinkQueues(&h);
    return 0;
  }
  b->address[0] = slave_address(h);
  b->length =
      static_cast<std::uint16_t>(write ? modbus::build_write_request(b->data.data(), first, count, words_in)
                                       : modbus::build_read_request(b->data.data(), first, count));
  set_awaiting(h, true);
  SendFrame(&h, b);
  set_error(h, write ? "No reply to write command" : "No reply to read command");
  LinkBuffer* reply = WaitForFrame(&h, h.reply_timeout);
  const bool bad_check = set_awaiting(h, false);
  if (reply == nullptr) {
    if (bad_check)
      set_error(h, write ? "Write reply failed its CRC check" : "Read reply failed its CRC check");
    return 0;
  }

  const std::span<const std::uint8_t> pdu(reply->data.data(), reply->length);
  std::string error;
  const int result =
      write ? modbus::check_serial_write_reply(slave_address(h), reply->address[0], pdu, count, error)
            : modbus::check_serial_read_reply(slave_address(h), reply->address[0], pdu, count, words_out,
                                              error);
  ReleaseBuffer(h, reply);
  if (result == 0) set_error(h, "%s", error.c_str());
  return result;
}

int modbus_serial_read(LinkHandle& h, int first, int count, std::uint16_t* words) {
  return request(h, first, count, nullptr, words);
}

int modbus_serial_write(LinkHandle& h, int first, int count, const std::uint16_t* words) {
  return request(h, first, count, words, nullptr);
}

// The slave address of a command line's options: the route's first drop.
int slave_of(const LinkOptions& o) { return o.route.count > 0 ? o.route.drops[0] : 1; }

LinkHandle* open_rtu(const LinkOptions& o) { return OpenModbusRtu(o.port.c_str(), slave_of(o)); }
LinkHandle* open_ascii(const LinkOptions& o) { return OpenModbusAscii(o.port.c_str(), slave_of(o)); }

// The protocol mode of the line is the link type.
LinkHandle* open_modbus_serial(const char* port_name, int slave_address, const LinkOps& ops,
                               const FramingOps& framing) {
  LinkHandle* h =
      OpenSerialLink(port_name, 0, Route{}, 1, ops, framing, static_cast<std::uint8_t>(ops.link_type));
  if (h == nullptr) return nullptr;
  std::lock_guard<std::mutex> g(h->lock);
  h->route.count = 1;
  h->route.drops[0] = static_cast<std::uint16_t>(slave_address & 0xFF);
  return h;
}

}  // namespace

const LinkOps kModbusRtuLinkOps{"rtu",  kLinkModbusRtu, open_rtu, modbus_serial_read, modbus_serial_write,
                                nullptr};
const LinkOps kModbusAsciiLinkOps{
    "ascii", kLinkModbusAscii, open_ascii, modbus_serial_read, modbus_serial_write, nullptr};

LinkHandle* OpenModbusRtu(const char* port_name, int slave_address) {
  return open_modbus_serial(port_name, slave_address, kModbusRtuLinkOps, kModbusRtuFraming);
}

LinkHandle* OpenModbusAscii(const char* port_name, int slave_address) {
  return open_modbus_serial(port_name, slave_address, kModbusAsciiLinkOps, kModbusAsciiFraming);
}

}  // namespace txl::link
