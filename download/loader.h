// txlload, the loader: its command line, prompts, link choice and console
// front end over the shared download sequence.
//
// Everything is printed to `out`; answers to prompts are read from `in`.  The
// pieces that need no module (argument parsing, route scanning, the choice
// of link) are separate functions so they can be checked without one.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "link/link.h"

namespace txl::download {

/// The command line as read: numbers are 0 when not given.
struct LoaderArguments {
  int channel = 0;
  std::string channel_text;  // the word the channel was last converted from
  int status_register = 0;
  int channel_count = 1;
  bool autostart = false;
  bool halt = true;
  bool verify = true;  // -Q skips the read back
  bool crc = false;    // -K: Sy/Max CRC-16 block check instead of BCC
  bool help = false;
  std::string bad_switch;  // the whole argument of an unrecognised switch
  bool have_file = false;
  std::string file;
  std::string port;
  std::string route_text;  // the words after the port, joined with one blank
};

/// Reads the arguments (without the program name) left to right; stops at
/// the first help or unrecognised switch.
LoaderArguments parse_loader_arguments(const std::vector<std::string>& args);

/// The route text scanned: up to 8 drops (runs of decimal digits, anything
/// else separates them), G anywhere for the Gateway link, N for Net-to-Net.
struct ScannedRoute {
  link::Route route;
  bool gateway = false;
  bool net_to_net = false;
  std::string bad_drop;  // a drop above 255, as written
};
ScannedRoute scan_route(const std::string& text);

/// The ways the loader can reach a module, chosen from the route and port.
enum class LinkChoice { kGateway, kCardAddress, kCardSfi610, kSymax };
LinkChoice choose_link(const ScannedRoute& route, const std::string& port);

/// Runs the loader; returns the exit status (0 after the help text and after
/// a completed download, 1 after any failure).
int run_loader(const std::vector<std::string>& args, std::FILE* in, std::FILE* out);

}  // namespace txl::download
