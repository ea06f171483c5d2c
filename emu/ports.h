// The module's ports as the line carries them (private to emu/): each
// port's settings, RTS and light, its output queue and the pace the queue
// empties at.  Everything a program sends on a port (TRANSMIT, the network
// statements' frames, the echo) is queued here and handed to the host at
// the line's speed by drain(); every change of the port's settings and RTS
// goes in order with those bytes through change().
//
// A port has two views: the program's (what it set last, at once) and the
// line's (what the host and tests see), which takes a change only once the
// bytes queued before it are on the wire.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>

#include "emu/module.h"

namespace txl::emu {

class Ports {
 public:
  Ports(ModuleHost& host, const ModuleOptions& options);

  /// The line's view; safe from any thread.
  PortState line_view(int port) const;
  const PortState& program_view(int port) const;

  /// A change the program makes to its port (a SET, RTS).
  void change(int port, const PortState& next, const std::string& note, std::uint64_t now_us);
  void set_rts(int port, bool on, std::uint64_t now_us);
  /// A stopped channel's port goes back to where it started (the link's or
  /// the program's), in every view and in the changes still queued.
  void give_back(int port);
  /// Whether a network statement has the port for its transfer.
  void set_network(int port, bool on);

  /// Whether `bytes` more fit the port's queue.
  bool fits(int port, std::size_t bytes) const;
  /// Queues bytes to send (MULTIDROP keys RTS around them).
  void queue(int port, std::span<const std::uint8_t> bytes, std::uint64_t now_us);
  /// Hands each port's bytes to the host as fast as its line carries them
  /// (a tick ahead at most) and applies each queued change once the bytes
  /// before it are on the wire.
  void drain(std::uint64_t now_us);
  /// Whether some port still has bytes or changes queued.
  bool busy() const;

 private:
  struct Line {
    struct Change {
      std::uint64_t after;  // takes effect once this many bytes were sent
      PortState state;
      std::string note;
      bool keyed_off = false;  // MULTIDROP's RTS off after a message
    };
    std::deque<std::uint8_t> bytes;
    std::deque<Change> changes;
    std::uint64_t queued = 0;      // bytes queued since the start
    std::uint64_t sent = 0;        // bytes handed to the host since the start
    std::uint64_t free_at_us = 0;  // when the line has sent what it was handed
    PortState latest;              // the program's view
    bool idle(std::uint64_t now_us) const { return bytes.empty() && changes.empty() && free_at_us <= now_us; }
  };

  void apply(int port, const PortState& next, const std::string& note);
  Line& line(int port) { return lines_[static_cast<std::size_t>(port - 1)]; }
  const Line& line(int port) const { return lines_[static_cast<std::size_t>(port - 1)]; }

  ModuleHost& host_;
  std::array<bool, kChannels> link_port_;
  std::array<Line, kChannels> lines_;
  mutable std::mutex lock_;  // the line views, read from other threads
  std::array<PortState, kChannels> views_{};
};

}  // namespace txl::emu
