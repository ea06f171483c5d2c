// What the module does with a port's traffic: the input the port brings for
// the program (CAPITALIZE, DEBUG, the HALF duplex echo) and the bytes a
// program sends, which the port's queue (ports.h) takes.
#include <algorithm>
#include <cstdio>

#include "emu/channel.h"
#include "emu/module.h"
#include "emu/ports.h"

namespace txl::emu {
namespace {

std::string hex_bytes(std::span<const std::uint8_t> bytes) {
  std::string t;
  char b[4];
  for (std::uint8_t c : bytes) {
    std::snprintf(b, sizeof b, " %02X", c);
    t += b;
  }
  return t;
}

std::uint8_t upper(std::uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

}  // namespace

void Module::received_on_port(int port, std::vector<std::uint8_t>& bytes) {
  const PortSettings s = ports_->program_view(port).settings;
  if (s.capitalize) std::transform(bytes.begin(), bytes.end(), bytes.begin(), upper);
  if (s.debug) {
    std::uint16_t line = 0;
    cpu_->read16(data_area(port) + kA5Line, line);
    host_.note("port " + std::to_string(port) + " debug rx" + hex_bytes(bytes) + " (channel " +
               std::to_string(port) + " at line " + std::to_string(line) + ")");
  }
  const bool running = channel(port).state != Channel::State::kStopped;
  if (!s.full_duplex && s.program_mode && running) send_on_port(port, bytes);  // the echo
}

// Queues what a program sends on its port; false (nothing queued) when
// `must_fit` and the queue has no room for all of it.
bool Module::send_on_port(int port, std::span<const std::uint8_t> bytes, bool must_fit) {
  if (must_fit && !ports_->fits(port, bytes.size())) return false;
  if (ports_->program_view(port).settings.debug) {
    std::uint16_t at = 0;
    if (run_.channel != nullptr) cpu_->read16(run_.channel->a5() + kA5Line, at);
    host_.note("port " + std::to_string(port) + " debug tx" + hex_bytes(bytes) + " (line " +
               std::to_string(at) + ")");
  }
  ports_->queue(port, bytes, now_ticks() * kTickUs);
  drain_ports();
  return true;
}

// The ports' queues move on, and a channel whose TRANSMIT now fits runs again.
void Module::drain_ports() {
  ports_->drain(now_ticks() * kTickUs);
  for (int p = 1; p <= kChannels; ++p) {
    Channel& c = channel(p);
    if (c.state == Channel::State::kOutputWait && ports_->fits(p, c.output_wait))
      c.state = Channel::State::kReady;
  }
}

}  // namespace txl::emu
