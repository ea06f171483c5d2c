// txlsim's Modbus RTU front end (see serial_front_end_fuzz.h for the input).
#include "tests/fuzz/serial_front_end_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  txl::fuzz::fuzz_serial_front_end(txl::sim::kRtuSlave, 5, data, size);
  return 0;
}
