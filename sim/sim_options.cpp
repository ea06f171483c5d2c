#include "sim/sim_options.h"

#include <cstring>
#include <fstream>
#include <span>
#include <sstream>
#include <type_traits>

#include "common/option_table.h"
#include "common/parse_number.h"
#include "common/state_file.h"
#include "sim/front_end.h"

namespace txl::sim {
namespace {

// "K=REST" with K in 1..kChannels and REST not empty.
bool channel_and(const char* v, long& k, const char*& rest) {
  const char* eq = std::strchr(v, '=');
  if (eq == nullptr || eq[1] == '\0' || !parse_long(std::string(v, eq).c_str(), 1, kChannels, k))
    return false;
  rest = eq + 1;
  return true;
}

using Row = OptionRow<SimOptions>;

template <auto kMember>
std::string set_text(SimOptions& o, std::string_view, const char* v) {
  o.*kMember = v;
  return "";
}

template <auto kMember, bool kValue>
std::string set_flag(SimOptions& o, std::string_view, const char*) {
  o.*kMember = kValue;
  return "";
}

// A number in kMin..kMax into `kMember`.
template <auto kMember, long kMin, long kMax>
std::string set_number(SimOptions& o, std::string_view name, const char* v) {
  long n = 0;
  if (!parse_long(v, kMin, kMax, n)) return "bad value for " + std::string(name) + ": " + v;
  o.*kMember = static_cast<std::remove_reference_t<decltype(o.*kMember)>>(n);
  return "";
}

std::string set_protocol(SimOptions& o, std::string_view, const char* v) {
  o.protocol = v;
  if (find_front_end(o.protocol) != nullptr) return "";
  return "unknown protocol " + o.protocol + " (" + front_end_names() + ")";
}

std::string set_cts(SimOptions& o, std::string_view name, const char* v) {
  long n = 0;
  if (!parse_long(v, 0, 0xFFFF, n)) return "bad value for " + std::string(name) + ": " + v;
  o.module.cts = static_cast<std::uint16_t>(n);
  return "";
}

std::string set_preset(SimOptions& o, std::string_view, const char* v) {
  const char* eq = std::strchr(v, '=');
  long r = 0, n = 0;
  if (eq == nullptr || !parse_long(std::string(v, eq).c_str(), 1, kRegisterCount, r) ||
      !parse_long(eq + 1, -32768, 65535, n))
    return std::string("bad --set ") + v + " (R=V, R 1..16384)";
  o.presets.emplace_back(static_cast<int>(r), static_cast<std::uint16_t>(n));
  return "";
}

std::string set_parity(SimOptions& o, std::string_view, const char* v) {
  const std::string p = v;
  if (p == "none") {
    o.parity = 'N';
  } else if (p == "even") {
    o.parity = 'E';
  } else if (p == "odd") {
    o.parity = 'O';
  } else {
    return "bad value for --parity: " + p;
  }
  return "";
}

std::string add_program(SimOptions& o, std::string_view, const char* v) {
  long ch = 0;
  const char* file = nullptr;
  if (!channel_and(v, ch, file)) return std::string("bad --program ") + v + " (CH=FILE, CH 1..4)";
  o.programs.emplace_back(static_cast<int>(ch), file);
  return "";
}

std::string add_port(SimOptions& o, std::string_view, const char* v) {
  long port = 0;
  const char* path = nullptr;
  if (!channel_and(v, port, path)) return std::string("bad --port ") + v + " (N=PATH, N 1..4)";
  for (const auto& [n, given] : o.ports)
    if (n == port) return "module port " + std::to_string(port) + " given twice";
  o.ports.emplace_back(static_cast<int>(port), path);
  return "";
}

using O = SimOptions;
const Row kOptions[] = {
    {"--protocol", "NAME", "", "front end (default symax)", set_protocol},
    {"--link", "PATH", "", "put a symlink to the pseudo-terminal at PATH", set_text<&O::link_path>},
    {"--device", "PORT", "",
     "serial front ends: serve the existing port PORT (COMn: or a\n"
     "device path) instead of a pseudo-terminal of their own",
     set_text<&O::device>},
    {"--tcp-port", "N", "", "TCP front ends: port on 127.0.0.1 (0: any free port)",
     set_number<&O::tcp_port, 0, 65535>},
    {"--also-tcp", "PORT", "",
     "serial front ends: also serve Modbus TCP on 127.0.0.1:PORT\n"
     "(0: any free port, printed on a second line)",
     set_number<&O::also_tcp, 0, 65535>},
    {"--address", "N", "", "Modbus slave or unit address answered (default 1, 0: all)",
     set_number<&O::address, 0, 255>},
    {"--save-dir", "DIR", "", "on exit write each channel's program as DIR/CH<n>.TXC",
     set_text<&O::save_dir>},
    {"--name", "TEXT", "", "module name, 20 characters (default \"TXL4 Virtual Module\")",
     [](O& o, std::string_view, const char* v) { return o.module.name = v, std::string(); }},
    {"--no-flexible", "", "", "no flexible status registers",
     [](O& o, std::string_view, const char*) { return o.module.flexible = false, std::string(); }},
    {"--no-autostart", "", "", "no autostart bits",
     [](O& o, std::string_view, const char*) { return o.module.autostart = false, std::string(); }},
    {"--cts", "BITS", "", "CTS bits of the module ports (register 8187)", set_cts},
    {"--set", "R=V", "", "preset register R to V (repeatable)", set_preset},
    {"--state", "FILE", "", "preset registers from lines \"R V [V...]\" (# comments)",
     [](O& o, std::string_view, const char* v) { return read_state_file(v, o.presets); }},
    {"--crc", "", "", "Sy/Max CRC-16 block check (default BCC)", set_flag<&O::crc, true>},
    {"--baud", "N", "", "line speed it paces its output at (default 9600)",
     set_number<&O::baud, 50, 4000000>},
    {"--data-bits", "N", "--data-bits N, --parity none|even|odd, --stop-bits N",
     "character format for the pace", set_number<&O::data_bits, 5, 8>},
    {"--parity", "none|even|odd", "", "", set_parity},
    {"--stop-bits", "N", "", "", set_number<&O::stop_bits, 1, 2>},
    {"--faults", "SPEC", "",
     "drop=F,corrupt=F,delay=F,delay-ms=N,seed=N: each F is the\n"
     "chance for every byte (not frame) to be dropped, corrupted\n"
     "or held delay-ms (default 50)",
     [](O& o, std::string_view, const char* v) { return parse_fault_spec(v, o.faults); }},
    {"--silent", "", "", "never answer", set_flag<&O::silent, true>},
    {"--log", "FILE", "",
     "log frames and register requests (with --daemon also its\n"
     "messages once ready; without --log they are lost)",
     set_text<&O::log_file>},
    {"--daemon", "", "", "once ready, go into the background and print the pid", set_flag<&O::daemon, true>},
    {"--pid-file", "FILE", "", "write the process id to FILE when ready, remove it at exit",
     set_text<&O::pid_file>},
    {"--no-run", "", "", "do not run downloaded programs (registers only)",
     set_flag<&O::run_programs, false>},
    {"--program", "CH=FILE", "", "load FILE.TXC into channel CH at start and start it", add_program},
    {"--virtual-time", "", "", "programs skip idle time (tests)", set_flag<&O::virtual_time, true>},
    {"--trace", "", "", "log the source lines each channel runs", set_flag<&O::trace, true>},
    {"--port", "N=PATH", "", "module port N (1..4) on a pseudo-terminal with a symlink at PATH", add_port},
    {"--control", "PATH", "",
     "a control socket at PATH for txldbg --attach (made 0600;\n"
     "its folder must be yours and writable by you alone)",
     set_text<&O::control_path>},
    {"--help", "", "", "this text", nullptr},
    {"--version", "", "", "the release number", nullptr},
};

std::string usage_text() {
  return "Usage: txlsim [OPTIONS]\n"
         "A virtual TXL module: registers 1..16384 behind one protocol front end.\n"
         "When ready it prints where it listens on one line; it runs until SIGTERM\n"
         "or SIGINT (Ctrl-C) and saves loaded programs on the way out.  With --daemon\n"
         "it goes into the background once ready and prints its process id instead.\n"
         "\n" +
         option_help(std::span<const Row>(kOptions), 20);
}

}  // namespace

const char* sim_usage() {
  static const std::string text = usage_text();
  return text.c_str();
}

SimParse parse_sim_options(const std::vector<std::string>& args, SimOptions& o, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help") return SimParse::kHelp;
    if (a == "--version") return SimParse::kVersion;
    const Row* option = find_option(std::span<const Row>(kOptions), a);
    if (option == nullptr || option->apply == nullptr) {
      error = "unknown option " + a;
      return SimParse::kBadUsage;
    }
    const char* v = nullptr;
    if (!option->arg.empty()) {
      if (i + 1 >= args.size()) {
        error = "missing value for " + a;
        return SimParse::kBadUsage;
      }
      v = args[++i].c_str();
    }
    if (error = option->apply(o, a, v); !error.empty()) return SimParse::kBadUsage;
  }
  return SimParse::kRun;
}

}  // namespace txl::sim
