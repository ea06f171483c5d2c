// What SET CAPITALIZE, DEBUG, DUPLEX and MULTIDROP do to the bytes a port
// carries (docs/firmware-network.md): everything a program sends on a port
// (TRANSMIT, the network statements' frames) goes out through
// send_on_port, and everything the port brings for the program comes in
// through received_on_port.
#include <algorithm>
#include <cstdio>

#include "emu/channel.h"
#include "emu/module.h"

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

void Module::set_rts(int port, bool on) {
  {
    std::lock_guard<std::mutex> g(lock_);
    PortState& s = ports_[static_cast<std::size_t>(port - 1)];
    if (s.rts == on) return;
    s.rts = on;
  }
  host_.note("port " + std::to_string(port) + " RTS " + (on ? "on" : "off"));
  host_.port_changed(port);
}

void Module::received_on_port(int port, std::vector<std::uint8_t>& bytes) {
  const PortSettings s = port_state(port).settings;
  if (s.capitalize) std::transform(bytes.begin(), bytes.end(), bytes.begin(), upper);
  if (s.debug) {
    std::uint16_t line = 0;
    cpu_->read16(data_area(port) + kA5Line, line);
    host_.note("port " + std::to_string(port) + " debug rx" + hex_bytes(bytes) + " (channel " +
               std::to_string(port) + " at line " + std::to_string(line) + ")");
  }
  const bool running = channels_[static_cast<std::size_t>(port - 1)]->state != Channel::State::kStopped;
  if (!s.full_duplex && s.program_mode && running) send_on_port(port, bytes);  // the echo
}

void Module::send_on_port(int port, std::span<const std::uint8_t> bytes) {
  const PortSettings s = port_state(port).settings;
  if (s.debug) {
    std::uint16_t line = 0;
    if (current_ != nullptr) cpu_->read16(current_->a5() + kA5Line, line);
    host_.note("port " + std::to_string(port) + " debug tx" + hex_bytes(bytes) + " (line " +
               std::to_string(line) + ")");
  }
  if (s.multidrop) {
    // RTS up for the message and down once its last character is on the
    // wire (at least one tick later).
    set_rts(port, true);
    const unsigned bits = 1 + s.data_bits + (s.parity != 0 ? 1 : 0) + s.stop_bits;
    const std::uint64_t wire = (bytes.size() * bits * 100 + s.baud - 1) / std::max(50u, s.baud);
    std::uint64_t& off = rts_off_tick_[static_cast<std::size_t>(port - 1)];
    off = std::max<std::uint64_t>(off, now_ticks() + wire + 1);
  }
  host_.port_send(port, bytes);
}

void Module::drop_keyed_rts() {
  const std::uint64_t now = now_ticks();
  for (int p = 1; p <= kChannels; ++p) {
    std::uint64_t& off = rts_off_tick_[static_cast<std::size_t>(p - 1)];
    if (off == 0 || now < off) continue;
    off = 0;
    set_rts(p, false);
  }
}

std::uint64_t Module::keyed_rts_deadline() const {
  std::uint64_t d = ~0ull;
  for (std::uint64_t off : rts_off_tick_)
    if (off != 0) d = std::min(d, off);
  return d;
}

}  // namespace txl::emu
