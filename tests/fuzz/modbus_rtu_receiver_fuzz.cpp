// The Modbus RTU receiver at the master end of a link (see
// modbus_serial_receiver.h for the input).
#include "tests/fuzz/modbus_serial_receiver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  txl::fuzz::fuzz_modbus_serial_master(txl::link::kModbusRtuFraming, 5, data, size);
  return 0;
}
