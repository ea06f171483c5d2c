// The protocol front ends of txlsim: one per link type, each in a file of
// its own (symax_front_end.cpp, ...), listed in front_ends.cpp, chosen with
// --protocol.
//
// A front end serves the register store until a stop is requested
// (SIGTERM, SIGINT), then returns the exit status.  When it is ready for a
// peer it calls announce() once with where it listens (the pseudo-terminal
// path, or "127.0.0.1:PORT"); txlsim prints that on one line.  Serial
// front ends on a pseudo-terminal need nothing but a SerialSlave
// (serial_carrier.h).
#pragma once

#include <functional>
#include <string>

#include "platform/serial.h"
#include "sim/frame_log.h"
#include "sim/register_store.h"
#include "sim/sim_options.h"

namespace txl::sim {

class SharedPort;

struct SimContext {
  const SimOptions& options;
  RegisterStore& store;
  FrameLog& log;
  /// Signalled once when the module must stop; poll its fd with the rest.
  const platform::WakeEvent& stop_event;
  bool stop_requested() const;
  /// Calls `ready`, then prints where the module listens (one line,
  /// flushed), and `also_listening` on a line of its own when set, unless
  /// that failed (it has asked for the stop).
  void announce(const std::string& where) const;
  /// Where a second front end listens (--also-tcp), or "".
  std::string also_listening = {};
  /// The module serves from now on: the pid file, the daemon's parent.
  std::function<bool()> ready = nullptr;
  /// Module port 1 when a serial front end carries it: while the program
  /// owns the port, the carrier passes bytes between the line and it.
  SharedPort* program_port = nullptr;
};

struct FrontEnd {
  const char* protocol;  // the --protocol value
  int (*run)(SimContext& context);
};

/// The front end for a --protocol value, or nullptr.
const FrontEnd* find_front_end(const std::string& protocol);

/// The registered names, separated by "|", for usage texts.
std::string front_end_names();

}  // namespace txl::sim
