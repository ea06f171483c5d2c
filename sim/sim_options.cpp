#include "sim/sim_options.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/parse_number.h"
#include "sim/front_end.h"

namespace txl::sim {
namespace {

// A state file: lines "REGISTER VALUE [VALUE...]" (consecutive registers
// from REGISTER), blank lines and "#" comments.
std::string read_state_file(const std::string& path, std::vector<std::pair<int, std::uint16_t>>& presets) {
  std::ifstream in(path);
  if (!in) return "cannot read state file " + path;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string word;
    long reg = 0;
    if (!(words >> word)) continue;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (!parse_long(word.c_str(), 1, kRegisterCount, reg)) return where + "bad register " + word;
    int values = 0;
    for (long n = 0; words >> word; ++values, ++reg) {
      if (reg > kRegisterCount) return where + "past register 16384";
      if (!parse_long(word.c_str(), -32768, 65535, n)) return where + "bad value " + word;
      presets.emplace_back(static_cast<int>(reg), static_cast<std::uint16_t>(n));
    }
    if (values == 0) return where + "no value";
  }
  return "";
}

// The values a number option takes; empty (min > max): it takes no number.
struct Range {
  long min, max;
};
constexpr Range kText{1, 0};

// One option: its name, what it takes, its line of the help text and what
// it does.  The help shows "  NAME ARG" (or `shown`) and the help text from
// column 20, or three blanks further on when the left part is longer; the
// help text's further lines are indented to that column.  An option whose
// help is null is described in the line of the one before it.  A number
// option has its value checked before `apply` gets it.
struct Option {
  const char* name;
  const char* arg;    // null: a switch
  const char* shown;  // null: "NAME ARG"
  const char* help;
  Range number;
  // Takes the option: "" or what is wrong with it.
  std::string (*apply)(SimOptions& o, const char* value, long number);
};

// "K=REST" with K in 1..kChannels and REST not empty.
bool channel_and(const char* v, long& k, const char*& rest) {
  const char* eq = std::strchr(v, '=');
  if (eq == nullptr || eq[1] == '\0' || !parse_long(std::string(v, eq).c_str(), 1, kChannels, k))
    return false;
  rest = eq + 1;
  return true;
}

std::string set_protocol(SimOptions& o, const char* v, long) {
  o.protocol = v;
  if (find_front_end(o.protocol) != nullptr) return "";
  return "unknown protocol " + o.protocol + " (" + front_end_names() + ")";
}

std::string set_preset(SimOptions& o, const char* v, long) {
  const char* eq = std::strchr(v, '=');
  long r = 0, n = 0;
  if (eq == nullptr || !parse_long(std::string(v, eq).c_str(), 1, kRegisterCount, r) ||
      !parse_long(eq + 1, -32768, 65535, n))
    return std::string("bad --set ") + v + " (R=V, R 1..16384)";
  o.presets.emplace_back(static_cast<int>(r), static_cast<std::uint16_t>(n));
  return "";
}

std::string set_parity(SimOptions& o, const char* v, long) {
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

std::string add_program(SimOptions& o, const char* v, long) {
  long ch = 0;
  const char* file = nullptr;
  if (!channel_and(v, ch, file)) return std::string("bad --program ") + v + " (CH=FILE, CH 1..4)";
  o.programs.emplace_back(static_cast<int>(ch), file);
  return "";
}

std::string add_port(SimOptions& o, const char* v, long) {
  long port = 0;
  const char* path = nullptr;
  if (!channel_and(v, port, path)) return std::string("bad --port ") + v + " (N=PATH, N 1..4)";
  for (const auto& [n, given] : o.ports)
    if (n == port) return "module port " + std::to_string(port) + " given twice";
  o.ports.emplace_back(static_cast<int>(port), path);
  return "";
}

using O = SimOptions;
const Option kOptions[] = {
    {"--protocol", "NAME", nullptr, "front end (default symax)", kText, set_protocol},
    {"--link", "PATH", nullptr, "put a symlink to the pseudo-terminal at PATH", kText,
     [](O& o, const char* v, long) { return o.link_path = v, std::string(); }},
    {"--tcp-port",
     "N",
     nullptr,
     "TCP front ends: port on 127.0.0.1 (0: any free port)",
     {0, 65535},
     [](O& o, const char*, long n) { return o.tcp_port = static_cast<int>(n), std::string(); }},
    {"--address",
     "N",
     nullptr,
     "Modbus slave or unit address answered (default 1, 0: all)",
     {0, 255},
     [](O& o, const char*, long n) { return o.address = static_cast<int>(n), std::string(); }},
    {"--save-dir", "DIR", nullptr, "on exit write each channel's program as DIR/CH<n>.TXC", kText,
     [](O& o, const char* v, long) { return o.save_dir = v, std::string(); }},
    {"--name", "TEXT", nullptr, "module name, 20 characters (default \"TXL4 Virtual Module\")", kText,
     [](O& o, const char* v, long) { return o.module.name = v, std::string(); }},
    {"--no-flexible", nullptr, nullptr, "no flexible status registers", kText,
     [](O& o, const char*, long) { return o.module.flexible = false, std::string(); }},
    {"--no-autostart", nullptr, nullptr, "no autostart bits", kText,
     [](O& o, const char*, long) { return o.module.autostart = false, std::string(); }},
    {"--cts",
     "BITS",
     nullptr,
     "CTS bits of the module ports (register 8187)",
     {0, 0xFFFF},
     [](O& o, const char*, long n) { return o.module.cts = static_cast<std::uint16_t>(n), std::string(); }},
    {"--set", "R=V", nullptr, "preset register R to V (repeatable)", kText, set_preset},
    {"--state", "FILE", nullptr, "preset registers from lines \"R V [V...]\" (# comments)", kText,
     [](O& o, const char* v, long) { return read_state_file(v, o.presets); }},
    {"--crc", nullptr, nullptr, "Sy/Max CRC-16 block check (default BCC)", kText,
     [](O& o, const char*, long) { return o.crc = true, std::string(); }},
    {"--baud",
     "N",
     nullptr,
     "line speed it paces its output at (default 9600)",
     {50, 4000000},
     [](O& o, const char*, long n) { return o.baud = static_cast<unsigned>(n), std::string(); }},
    {"--data-bits",
     "N",
     "--data-bits N, --parity none|even|odd, --stop-bits N",
     "character format for the pace",
     {5, 8},
     [](O& o, const char*, long n) { return o.data_bits = static_cast<unsigned>(n), std::string(); }},
    {"--parity", "none|even|odd", nullptr, nullptr, kText, set_parity},
    {"--stop-bits",
     "N",
     nullptr,
     nullptr,
     {1, 2},
     [](O& o, const char*, long n) { return o.stop_bits = static_cast<unsigned>(n), std::string(); }},
    {"--faults", "SPEC", nullptr,
     "drop=F,corrupt=F,delay=F,delay-ms=N,seed=N: each F is the\n"
     "chance for every byte (not frame) to be dropped, corrupted\n"
     "or held delay-ms (default 50)",
     kText, [](O& o, const char* v, long) { return parse_fault_spec(v, o.faults); }},
    {"--silent", nullptr, nullptr, "never answer", kText,
     [](O& o, const char*, long) { return o.silent = true, std::string(); }},
    {"--log", "FILE", nullptr,
     "log frames and register requests (with --daemon also its\n"
     "messages once ready; without --log they are lost)",
     kText, [](O& o, const char* v, long) { return o.log_file = v, std::string(); }},
    {"--daemon", nullptr, nullptr, "once ready, go into the background and print the pid", kText,
     [](O& o, const char*, long) { return o.daemon = true, std::string(); }},
    {"--pid-file", "FILE", nullptr, "write the process id to FILE when ready, remove it at exit", kText,
     [](O& o, const char* v, long) { return o.pid_file = v, std::string(); }},
    {"--no-run", nullptr, nullptr, "do not run downloaded programs (registers only)", kText,
     [](O& o, const char*, long) { return o.run_programs = false, std::string(); }},
    {"--program", "CH=FILE", nullptr, "load FILE.TXC into channel CH at start and start it", kText,
     add_program},
    {"--virtual-time", nullptr, nullptr, "programs skip idle time (tests)", kText,
     [](O& o, const char*, long) { return o.virtual_time = true, std::string(); }},
    {"--trace", nullptr, nullptr, "log the source lines each channel runs", kText,
     [](O& o, const char*, long) { return o.trace = true, std::string(); }},
    {"--port", "N=PATH", nullptr, "module port N (1..4) on a pseudo-terminal with a symlink at PATH", kText,
     add_port},
};

constexpr std::size_t kHelpColumn = 20;

std::string usage_text() {
  std::string text =
      "Usage: txlsim [OPTIONS]\n"
      "A virtual TXL module: registers 1..16384 behind one protocol front end.\n"
      "When ready it prints where it listens on one line; it runs until SIGTERM\n"
      "or SIGINT and saves loaded programs on the way out.  With --daemon it goes\n"
      "into the background once ready and prints its process id instead.\n"
      "\n";
  auto row = [&](std::string left, std::string_view help) {
    left = "  " + left;
    left += left.size() < kHelpColumn ? std::string(kHelpColumn - left.size(), ' ') : "   ";
    for (std::size_t at = 0, end = 0; at <= help.size(); at = end + 1, left = std::string(kHelpColumn, ' ')) {
      end = std::min(help.find('\n', at), help.size());
      text += left + std::string(help.substr(at, end - at)) + "\n";
    }
  };
  for (const Option& option : kOptions) {
    if (option.help == nullptr) continue;
    row(option.shown != nullptr ? option.shown
        : option.arg != nullptr ? std::string(option.name) + " " + option.arg
                                : option.name,
        option.help);
  }
  row("--help", "this text");
  row("--version", "the release number");
  return text;
}

}  // namespace

const char* sim_usage() {
  static const std::string text = usage_text();
  return text.c_str();
}

SimParse parse_sim_options(int argc, char** argv, SimOptions& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") return SimParse::kHelp;
    if (a == "--version") return SimParse::kVersion;
    const Option* option = nullptr;
    for (const Option& candidate : kOptions)
      if (a == candidate.name) option = &candidate;
    if (option == nullptr) {
      error = "unknown option " + a;
      return SimParse::kBadUsage;
    }
    const char* v = nullptr;
    if (option->arg != nullptr) {
      if (i + 1 >= argc) {
        error = "missing value for " + a;
        return SimParse::kBadUsage;
      }
      v = argv[++i];
    }
    long n = 0;
    if (option->number.min <= option->number.max &&
        !parse_long(v, option->number.min, option->number.max, n)) {
      error = "bad value for " + a + ": " + v;
      return SimParse::kBadUsage;
    }
    if (error = option->apply(o, v, n); !error.empty()) return SimParse::kBadUsage;
  }
  return SimParse::kRun;
}

}  // namespace txl::sim
