// The table of link types a program can open by name (txlreg's --link).
//
// Each link type is a LinkOps (link_handle.h) defined with its backend:
// open from LinkOptions, read, write, close.  The table in backends.cpp
// lists them; a new link type is a new file with its LinkOps and one line
// in that table.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "link/link.h"

namespace txl::link {

struct LinkOps;

/// Everything a command line may say about how to reach a module.  Each
/// backend takes what it needs: the port (serial links), the route (Sy/Max,
/// Gateway; its first drop is the Modbus slave or unit address), host and
/// TCP port (Modbus TCP), the Sy/Max block check and format.
struct LinkOptions {
  std::string port;
  Route route;
  std::string host = "127.0.0.1";
  int tcp_port = 502;
  bool crc = false;
  bool extended = false;
};

/// Every registered link type, in the order txlreg lists them.
std::span<const LinkOps* const> link_backends();

/// The link type registered under `name`, or nullptr.
const LinkOps* find_link_backend(const std::string& name);

}  // namespace txl::link
