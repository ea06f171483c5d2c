// The ports' output queues and settings (docs/firmware.md, "The output
// queue"; docs/firmware-network.md for CAPITALIZE, DEBUG, DUPLEX and
// MULTIDROP).
#include "emu/ports.h"

#include <algorithm>

#include "emu/channel.h"

namespace txl::emu {
namespace {

// The microseconds one character takes on the line.
std::uint64_t char_us(const PortSettings& s) {
  const std::uint64_t baud = std::max(50u, s.baud);
  return (s.bits_per_char() * 1000000ull + baud - 1) / baud;
}

}  // namespace

Ports::Ports(ModuleHost& host, const ModuleOptions& options) : host_(host), link_port_(options.link_port) {
  for (int p = 1; p <= kChannels; ++p) {
    PortState& view = views_[static_cast<std::size_t>(p - 1)];
    view.settings.program_mode = !link_port_[static_cast<std::size_t>(p - 1)];
    view.settings.baud = options.baud;
    line(p).latest = view;
  }
}

PortState Ports::line_view(int port) const {
  std::lock_guard<std::mutex> g(lock_);
  return port >= 1 && port <= kChannels ? views_[static_cast<std::size_t>(port - 1)] : PortState{};
}

const PortState& Ports::program_view(int port) const { return line(port).latest; }

void Ports::change(int port, const PortState& next, const std::string& note, std::uint64_t now_us) {
  Line& l = line(port);
  l.latest = next;
  if (l.idle(now_us)) {
    apply(port, next, note);
  } else {
    l.changes.push_back({l.queued, next, note});
  }
}

void Ports::apply(int port, const PortState& next, const std::string& note) {
  {
    std::lock_guard<std::mutex> g(lock_);
    PortState& s = views_[static_cast<std::size_t>(port - 1)];
    const bool network = s.network;  // the network statements' own
    s = next;
    s.network = network;
  }
  host_.note("port " + std::to_string(port) + " " + note);
  host_.port_changed(port);
}

void Ports::give_back(int port) {
  const bool program = !link_port_[static_cast<std::size_t>(port - 1)];
  Line& l = line(port);
  l.latest.settings.program_mode = program;
  for (Line::Change& c : l.changes) c.state.settings.program_mode = program;
  std::lock_guard<std::mutex> g(lock_);
  views_[static_cast<std::size_t>(port - 1)].settings.program_mode = program;
}

void Ports::set_rts(int port, bool on, std::uint64_t now_us) {
  PortState next = program_view(port);
  if (next.rts == on) return;
  next.rts = on;
  change(port, next, std::string("RTS ") + (on ? "on" : "off"), now_us);
}

void Ports::set_network(int port, bool on) {
  {
    std::lock_guard<std::mutex> g(lock_);
    views_[static_cast<std::size_t>(port - 1)].network = on;
  }
  host_.port_changed(port);
}

bool Ports::fits(int port, std::size_t bytes) const {
  return line(port).bytes.size() + bytes <= kOutputQueueBytes;
}

void Ports::queue(int port, std::span<const std::uint8_t> bytes, std::uint64_t now_us) {
  Line& l = line(port);
  const bool multidrop = program_view(port).settings.multidrop;
  // MULTIDROP: RTS up for the message and down once its last character is
  // on the wire.  Bytes that follow the last ones at once (the next chunk
  // of a network frame) keep it up.
  if (multidrop) {
    if (!l.changes.empty() && l.changes.back().keyed_off && l.changes.back().after == l.queued) {
      l.changes.pop_back();
      l.latest.rts = true;
    }
    set_rts(port, true, now_us);
  }
  l.bytes.insert(l.bytes.end(), bytes.begin(), bytes.end());
  l.queued += bytes.size();
  if (multidrop) {
    set_rts(port, false, now_us);
    if (!l.changes.empty()) l.changes.back().keyed_off = true;
  }
}

void Ports::drain(std::uint64_t now_us) {
  for (int p = 1; p <= kChannels; ++p) {
    Line& l = line(p);
    std::vector<std::uint8_t> out;
    for (;;) {
      if (!l.changes.empty() && l.changes.front().after <= l.sent) {
        if (l.free_at_us > now_us) break;  // what went before it is still on the wire
        const Line::Change c = l.changes.front();
        l.changes.pop_front();
        if (!out.empty()) host_.port_send(p, out);
        out.clear();
        apply(p, c.state, c.note);
        continue;
      }
      if (l.bytes.empty()) break;
      l.free_at_us = std::max(l.free_at_us, now_us);
      if (l.free_at_us >= now_us + kTickUs) break;
      out.push_back(l.bytes.front());
      l.bytes.pop_front();
      ++l.sent;
      l.free_at_us += char_us(line_view(p).settings);
    }
    if (!out.empty()) host_.port_send(p, out);
  }
}

bool Ports::busy() const {
  return std::any_of(lines_.begin(), lines_.end(),
                     [](const Line& l) { return !l.bytes.empty() || !l.changes.empty(); });
}

}  // namespace txl::emu
