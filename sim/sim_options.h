// txlsim's command line.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/faults.h"
#include "sim/register_store.h"

namespace txl::sim {

struct SimOptions {
  std::string protocol = "symax";  // a front end's name (front_end.h)
  std::string link_path;           // symlink to the pseudo-terminal, or ""
  std::string device;              // serial front ends: an existing port (COMn: or a path) in place of one
  int tcp_port = -1;               // TCP front ends: port on 127.0.0.1 (0: any free port)
  int also_tcp = -1;               // Modbus TCP beside a serial front end on this port, -1: none
  std::string save_dir;            // CH<n>.TXC on exit, or ""
  ModuleConfig module;
  int address = 1;       // Modbus slave / unit address answered (0: every address)
  bool crc = false;      // Sy/Max CRC-16 block check
  unsigned baud = 9600;  // pace of what it sends
  unsigned data_bits = 8;
  char parity = 'E';  // 'N', 'E', 'O' (pacing only: a pseudo-terminal carries no parity)
  unsigned stop_bits = 1;
  FaultSpec faults;
  bool silent = false;  // never answer
  std::string log_file;
  bool daemon = false;                                 // into the background once ready (--daemon)
  std::string pid_file;                                // written when ready, removed at exit, or ""
  std::vector<std::pair<int, std::uint16_t>> presets;  // --set R=V
  // The emulated module.
  bool run_programs = true;                           // --no-run turns it off
  std::vector<std::pair<int, std::string>> programs;  // --program CH=FILE.TXC
  bool virtual_time = false;
  bool trace = false;
  std::vector<std::pair<int, std::string>> ports;  // --port N=PATH
  std::string control_path;                        // --control: the debugger's socket, or ""
};

/// The help text.
const char* sim_usage();

/// What the command line asks for.
enum class SimParse {
  kRun,
  kHelp,      // print sim_usage()
  kVersion,   // print the release
  kBadUsage,  // `error` says what is wrong
};
/// Parses the arguments after the program name (UTF-8) into `options`.
SimParse parse_sim_options(const std::vector<std::string>& args, SimOptions& options, std::string& error);

}  // namespace txl::sim
