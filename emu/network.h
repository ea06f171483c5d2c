// A module port's Sy/Max master, as the network statements use it (private
// to emu/).
#pragma once

#include <cstdint>
#include <vector>

#include "common/module_map.h"
#include "link/buffer.h"
#include "link/serial_line.h"

namespace txl::emu {

/// The result register of channel n (common/module_map.h).  Every network
/// statement writes its result there (docs/firmware-network.md).
using module_map::network_result_register;

/// Results of the network statements.
enum NetworkResult : std::uint16_t {
  kNetOk = 0,
  kNetTimeout = 1,
  kNetBadReply = 2,
  kNetBadPort = 16,
  kNetBadLocal = 17,
  kNetBadRemote = 18,
  kNetBadCount = 19,
  kNetBadRoute = 20,
  kNetPortBusy = 21,
  kNetBadLength = 22,
  kNetDevice = 0x100,  // + the status or error code the device replied with
};

struct NetworkPort {
  enum class Kind { kNone, kRead, kWrite, kPrint };
  link::BufferPool pool{3};
  link::SerialLine line;
  std::uint16_t transaction_counter = 0;

  // The transfer under way (channel 0: none).
  int channel = 0;
  Kind kind = Kind::kNone;
  int local = 0;
  int count = 0;
  const link::LinkBuffer* print_frame = nullptr;  // print: its frame
  std::uint8_t sequence = 0;   // print: the sequence character its frame went out with (0: not yet)
  std::uint64_t deadline = 0;  // tick

  // The pace: bytes are handed to the port as fast as the line carries them.
  std::uint64_t paced_tick = 0;
  double credit = 0;

  bool busy() const;      // a transfer, or bytes the line still has to send
  void clear_transfer();  // the transfer is over: late replies are dropped
};

}  // namespace txl::emu
