// A Sy/Max device on the far end of a module port, for scenarios: a module
// with its own registers that answers READ and WRITE requests as a device
// on the network does.
//
// The line protocol (DLE framing, block check, acknowledgements, enquiries)
// is the link layer's framing run at the module end.  The answers are this
// file's own, built from what the protocol puts in each reply: standard
// read 0x86 T 0 0 words, write 0x80 T, extended read 0x90 T 0 0 status 0 0
// words, extended write 0x92 T 0 0 status, refusal 0xA2 T code; every byte
// the protocol leaves open is 0.  The reply goes back along the request's
// route reversed.  A print (0x40) is taken and not answered, as a printer
// takes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/module_map.h"
#include "link/buffer.h"
#include "link/serial_line.h"
#include "txltest/bytes.h"

namespace txl::txltest {

/// The device's registers are 1..8192, the remote registers a network
/// statement reaches.
inline constexpr int kDeviceRegisters = module_map::kModuleRegisters;

/// Refusal codes the device answers with (the Sy/Max error table's).
inline constexpr std::uint8_t kDeviceIllegalOpcode = 1;
inline constexpr std::uint8_t kDeviceIllegalAddress = 3;
inline constexpr std::uint8_t kDeviceCountTooLarge = 16;
inline constexpr std::uint8_t kDeviceIllegalParameter = 72;

struct DeviceOptions {
  int drop = -1;     // answer only requests whose route ends at this drop; -1: any
  bool crc = false;  // CRC block check instead of BCC
};

class SymaxDevice {
 public:
  explicit SymaxDevice(DeviceOptions options);
  SymaxDevice(const SymaxDevice&) = delete;
  SymaxDevice& operator=(const SymaxDevice&) = delete;

  std::uint16_t reg(int r) const { return regs_[static_cast<std::size_t>(r)]; }
  void set(int r, std::uint16_t value) { regs_[static_cast<std::size_t>(r)] = value; }

  /// How the device answers from now on.
  void answer() { refuse_ = 0, silent_ = false; }
  void refuse(std::uint8_t code) { refuse_ = code, silent_ = false; }
  /// Hears nothing and sends nothing, as a device that is switched off.
  void silent() { silent_ = true; }

  /// Bytes that reached the device over the line.
  void hear(std::span<const std::uint8_t> bytes);
  /// Up to `room` bytes the device puts on the line next (fewer when it has
  /// nothing more to say).
  Bytes speak(std::size_t room);

 private:
  bool serve(const link::LinkBuffer& request, link::LinkBuffer& reply);

  DeviceOptions options_;
  std::vector<std::uint16_t> regs_;
  std::uint8_t refuse_ = 0;
  bool silent_ = false;
  link::BufferPool pool_{3};
  link::SerialLine line_;
};

}  // namespace txl::txltest
