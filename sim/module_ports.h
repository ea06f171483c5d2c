// The emulated module's serial ports: each port a pseudo-terminal whose
// bytes belong to the link protocol or to the program on it, as the
// program's SET MODE decides.
//
// Principles of operation.  Port 1 is the front end's pseudo-terminal (a
// serial front end): while channel 1's program owns the port the carrier
// hands what it reads to the program and sends what the program sends, in
// place of the protocol's frames (ProgramPort).  Ports given with
// --port N=PATH (and port 1 when the front end is on TCP) get a
// pseudo-terminal of their own, each served by a thread of its own: bytes
// read go to the program while it owns the port (else they are dropped and
// logged), and what the program sends goes out through a
// platform::PacedWriter at the line speed and format the program set.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial.h"
#include "sim/frame_log.h"
#include "sim/module_link.h"
#include "sim/shared_port.h"

namespace txl::sim {

/// The program side of one module port: what it received and what it
/// sends.  Thread-safe.
class ProgramPort : public SharedPort {
 public:
  ProgramPort(ModuleLink& link, int port) : link_(link), port_(port) {}
  /// True while the program running on the port owns it (MODE TXL), or a
  /// network statement has it for its transfer.
  bool owned() const override;
  /// Bytes read from the line.
  void received(std::span<const std::uint8_t> bytes) override;
  /// Bytes the program sent (the ModuleLink sink); beyond
  /// emu::kOutputQueueBytes not taken, the oldest are dropped.
  void queue(std::span<const std::uint8_t> bytes);
  /// Moves up to `max` queued bytes to `out`; the count.
  std::size_t take(std::uint8_t* out, std::size_t max) override;
  /// The line settings the program set, for the pace.
  platform::LineSettings settings() const;
  int number() const { return port_; }
  /// Signalled when bytes are queued (and to stop the port's thread).
  const platform::WakeEvent& wake() const { return wake_; }

 private:
  ModuleLink& link_;
  int port_;
  platform::WakeEvent wake_;
  mutable std::mutex lock_;
  std::deque<std::uint8_t> out_;
};

class ModulePorts {
 public:
  ModulePorts(ModuleLink& link, FrameLog& log);
  ~ModulePorts();
  /// Opens the pseudo-terminals of `paths` (port number, symlink path) and
  /// starts their threads; "" or the failure.
  std::string open(const std::vector<std::pair<int, std::string>>& paths);
  /// Port 1 for the serial front end (nullptr when port 1 has a
  /// pseudo-terminal of its own).
  ProgramPort* front_end_port();

 private:
  struct Line;
  void serve(Line& line);
  ModuleLink& link_;
  FrameLog& log_;
  std::array<std::unique_ptr<ProgramPort>, 4> ports_;
  std::vector<std::unique_ptr<Line>> lines_;
  bool port1_own_ = false;
};

}  // namespace txl::sim
