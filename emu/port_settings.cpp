// A port's output queue and its settings (docs/firmware.md, "The output
// queue"; docs/firmware-network.md for CAPITALIZE, DEBUG, DUPLEX and
// MULTIDROP): everything a program sends on a port (TRANSMIT, the network
// statements' frames, the echo) is queued by send_on_port and handed to
// the host at the line's speed by drain_ports, every change of the port's
// settings and RTS goes in order with those bytes through change_port, and
// everything the port brings for the program comes in through
// received_on_port.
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

// The microseconds one character takes on the line.
std::uint64_t char_us(const PortSettings& s) {
  const std::uint64_t baud = std::max(50u, s.baud);
  return (s.bits_per_char() * 1000000ull + baud - 1) / baud;
}

}  // namespace

const PortState& Module::program_view(int port) const {
  return lines_[static_cast<std::size_t>(port - 1)]->latest;
}

// A change the program makes to its port (a SET, RTS): the program sees it
// at once; the line takes it after the bytes queued before it are sent.
void Module::change_port(int port, const PortState& next, const std::string& note) {
  PortLine& line = *lines_[static_cast<std::size_t>(port - 1)];
  line.latest = next;
  if (line.idle(now_ticks() * kTickUs)) {
    apply_port_change(port, next, note);
  } else {
    line.changes.push_back({line.queued, next, note});
  }
}

void Module::apply_port_change(int port, const PortState& next, const std::string& note) {
  {
    std::lock_guard<std::mutex> g(lock_);
    PortState& s = ports_[static_cast<std::size_t>(port - 1)];
    const bool network = s.network;  // the network statements' own
    s = next;
    s.network = network;
  }
  host_.note("port " + std::to_string(port) + " " + note);
  host_.port_changed(port);
}

// A stopped channel's port goes back to where it started (the link's or
// the program's), in every view and in the changes still queued.
void Module::give_port_back(int port) {
  const bool program = !options_.link_port[static_cast<std::size_t>(port - 1)];
  PortLine& line = *lines_[static_cast<std::size_t>(port - 1)];
  line.latest.settings.program_mode = program;
  for (PortLine::Change& c : line.changes) c.state.settings.program_mode = program;
  std::lock_guard<std::mutex> g(lock_);
  ports_[static_cast<std::size_t>(port - 1)].settings.program_mode = program;
}

void Module::set_rts(int port, bool on) {
  PortState next = program_view(port);
  if (next.rts == on) return;
  next.rts = on;
  change_port(port, next, std::string("RTS ") + (on ? "on" : "off"));
}

void Module::received_on_port(int port, std::vector<std::uint8_t>& bytes) {
  const PortSettings s = program_view(port).settings;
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
  PortLine& line = *lines_[static_cast<std::size_t>(port - 1)];
  if (must_fit && line.bytes.size() + bytes.size() > kOutputQueueBytes) return false;
  const PortSettings s = program_view(port).settings;
  if (s.debug) {
    std::uint16_t at = 0;
    if (run_.channel != nullptr) cpu_->read16(run_.channel->a5() + kA5Line, at);
    host_.note("port " + std::to_string(port) + " debug tx" + hex_bytes(bytes) + " (line " +
               std::to_string(at) + ")");
  }
  // MULTIDROP: RTS up for the message and down once its last character is
  // on the wire.  Bytes that follow the last ones at once (the next chunk
  // of a network frame) keep it up.
  if (s.multidrop) {
    if (!line.changes.empty() && line.changes.back().keyed_off && line.changes.back().after == line.queued) {
      line.changes.pop_back();
      line.latest.rts = true;
    }
    set_rts(port, true);
  }
  line.bytes.insert(line.bytes.end(), bytes.begin(), bytes.end());
  line.queued += bytes.size();
  if (s.multidrop) {
    set_rts(port, false);
    if (!line.changes.empty()) line.changes.back().keyed_off = true;
  }
  drain_ports();
  return true;
}

// Hands each port's bytes to the host as fast as its line carries them (a
// tick ahead at most), applies each queued change once the bytes before it
// are on the wire, and wakes a channel whose TRANSMIT now fits.
void Module::drain_ports() {
  const std::uint64_t now = now_ticks() * kTickUs;
  for (int p = 1; p <= kChannels; ++p) {
    PortLine& line = *lines_[static_cast<std::size_t>(p - 1)];
    std::vector<std::uint8_t> out;
    for (;;) {
      if (!line.changes.empty() && line.changes.front().after <= line.sent) {
        if (line.free_at_us > now) break;  // what went before it is still on the wire
        const PortLine::Change c = line.changes.front();
        line.changes.pop_front();
        if (!out.empty()) host_.port_send(p, out);
        out.clear();
        apply_port_change(p, c.state, c.note);
        continue;
      }
      if (line.bytes.empty()) break;
      line.free_at_us = std::max(line.free_at_us, now);
      if (line.free_at_us >= now + kTickUs) break;
      out.push_back(line.bytes.front());
      line.bytes.pop_front();
      ++line.sent;
      line.free_at_us += char_us(port_state(p).settings);
    }
    if (!out.empty()) host_.port_send(p, out);
    Channel& c = channel(p);
    if (c.state == Channel::State::kOutputWait && line.bytes.size() + c.output_wait <= kOutputQueueBytes)
      c.state = Channel::State::kReady;
  }
}

std::uint64_t Module::output_deadline() const {
  for (const auto& line : lines_)
    if (!line->bytes.empty() || !line->changes.empty()) return now_ticks() + 1;
  return ~0ull;
}

}  // namespace txl::emu
