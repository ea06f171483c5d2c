// The Modbus RTU and ASCII front ends: the slave end of the link layer's
// framings on txlsim's pseudo-terminal.  The receiver always takes frames
// (a slave is always awaiting a request); a frame for another address gets
// no reply, and a broadcast is carried out without one.
#include <algorithm>

#include "link/modbus.h"
#include "sim/modbus_slave.h"
#include "sim/serial_carrier.h"

namespace txl::sim {
namespace {

void setup(link::SerialLine& line, const SimContext&) {
  line.awaiting_reply = true;
  line.module_end = true;  // room for a write of 128 registers, refused in serve()
}

bool serve(SimContext& ctx, const link::LinkBuffer& q, link::LinkBuffer& a) {
  const std::uint8_t address = q.address[0];
  if (address != 0 && !modbus_address_answered(ctx, address)) return false;
  std::uint8_t pdu[kModbusReplyRoom];
  const std::size_t n = serve_modbus_pdu(ctx, std::span<const std::uint8_t>(q.data.data(), q.length), pdu);
  if (address == 0) return false;
  a.address[0] = address;
  std::copy(pdu, pdu + n, a.data.begin());
  a.length = static_cast<std::uint16_t>(n);
  return true;
}

// A master that gets no reply asks again only after its reply timeout, so
// at the module end the silence ends every frame, whatever its length
// says: a short frame is dropped there instead of swallowing the requests
// that follow it.  Frames that reach their length are judged at once (a
// bad CRC drops them), as the link layer's receiver does.
void rtu_end_of_read(link::SerialLine& line) {
  link::modbus_rtu_end_of_read(line);
  if (line.rx_buffer == nullptr) return;  // ended there
  line.pool->release(line.rx_buffer);     // kept by the receiver as a frame that goes on
  line.rx_buffer = nullptr;
  line.rx_state = static_cast<std::uint8_t>(link::modbus::RtuRx::kIdle);
}

const link::FramingOps kModuleRtuFraming{link::modbus_rtu_receive_byte, link::modbus_rtu_transmit_byte,
                                         rtu_end_of_read};

}  // namespace

const SerialSlave kRtuSlave = {"rtu", &kModuleRtuFraming, 258, setup, serve};
const SerialSlave kAsciiSlave = {"ascii", &link::kModbusAsciiFraming, 258, setup, serve};

namespace {

int run_rtu(SimContext& ctx) { return run_serial_slave(ctx, kRtuSlave); }
int run_ascii(SimContext& ctx) { return run_serial_slave(ctx, kAsciiSlave); }

}  // namespace

extern const FrontEnd kModbusRtuFrontEnd;
extern const FrontEnd kModbusAsciiFrontEnd;
const FrontEnd kModbusRtuFrontEnd = {"rtu", run_rtu};
const FrontEnd kModbusAsciiFrontEnd = {"ascii", run_ascii};

}  // namespace txl::sim
