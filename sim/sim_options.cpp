#include "sim/sim_options.h"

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

}  // namespace

const char* sim_usage() {
  return "Usage: txlsim [OPTIONS]\n"
         "A virtual TXL module: registers 1..16384 behind one protocol front end.\n"
         "When ready it prints where it listens on one line; it runs until SIGTERM\n"
         "or SIGINT and saves loaded programs on the way out.  With --daemon it goes\n"
         "into the background once ready and prints its process id instead.\n"
         "\n"
         "  --protocol NAME   front end (default symax)\n"
         "  --link PATH       put a symlink to the pseudo-terminal at PATH\n"
         "  --tcp-port N      TCP front ends: port on 127.0.0.1 (0: any free port)\n"
         "  --address N       Modbus slave or unit address answered (default 1, 0: all)\n"
         "  --save-dir DIR    on exit write each channel's program as DIR/CH<n>.TXC\n"
         "  --name TEXT       module name, 20 characters (default \"TXL4 Virtual Module\")\n"
         "  --no-flexible     no flexible status registers\n"
         "  --no-autostart    no autostart bits\n"
         "  --cts BITS        CTS bits of the module ports (register 8187)\n"
         "  --set R=V         preset register R to V (repeatable)\n"
         "  --state FILE      preset registers from lines \"R V [V...]\" (# comments)\n"
         "  --crc             Sy/Max CRC-16 block check (default BCC)\n"
         "  --baud N          line speed it paces its output at (default 9600)\n"
         "  --data-bits N, --parity none|even|odd, --stop-bits N   character format for the pace\n"
         "  --faults SPEC     drop=F,corrupt=F,delay=F,delay-ms=N,seed=N: each F is the\n"
         "                    chance for every byte (not frame) to be dropped, corrupted\n"
         "                    or held delay-ms (default 50)\n"
         "  --silent          never answer\n"
         "  --log FILE        log frames and register requests (with --daemon also its\n"
         "                    messages once ready; without --log they are lost)\n"
         "  --daemon          once ready, go into the background and print the pid\n"
         "  --pid-file FILE   write the process id to FILE when ready, remove it at exit\n"
         "  --no-run          do not run downloaded programs (registers only)\n"
         "  --program CH=FILE load FILE.TXC into channel CH at start and start it\n"
         "  --virtual-time    programs skip idle time (tests)\n"
         "  --trace           log the source lines each channel runs\n"
         "  --port N=PATH     module port N (1..4) on a pseudo-terminal with a symlink at PATH\n"
         "  --help            this text\n"
         "  --version         the release number\n";
}

int parse_sim_options(int argc, char** argv, SimOptions& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char*& v) {
      if (i + 1 >= argc) {
        error = "missing value for " + a;
        return false;
      }
      v = argv[++i];
      return true;
    };
    auto number = [&](long min, long max, long& n) {
      const char* v = nullptr;
      if (!value(v)) return false;
      if (!parse_long(v, min, max, n)) {
        error = "bad value for " + a + ": " + v;
        return false;
      }
      return true;
    };
    const char* v = nullptr;
    long n = 0;
    if (a == "--help") return 1;
    if (a == "--version") return 3;
    if (a == "--protocol") {
      if (!value(v)) return 2;
      o.protocol = v;
      if (find_front_end(o.protocol) == nullptr) {
        error = "unknown protocol " + o.protocol + " (" + front_end_names() + ")";
        return 2;
      }
    } else if (a == "--link") {
      if (!value(v)) return 2;
      o.link_path = v;
    } else if (a == "--tcp-port") {
      if (!number(0, 65535, n)) return 2;
      o.tcp_port = static_cast<int>(n);
    } else if (a == "--address") {
      if (!number(0, 255, n)) return 2;
      o.address = static_cast<int>(n);
    } else if (a == "--save-dir") {
      if (!value(v)) return 2;
      o.save_dir = v;
    } else if (a == "--name") {
      if (!value(v)) return 2;
      o.module.name = v;
    } else if (a == "--no-flexible") {
      o.module.flexible = false;
    } else if (a == "--no-autostart") {
      o.module.autostart = false;
    } else if (a == "--cts") {
      if (!number(0, 0xFFFF, n)) return 2;
      o.module.cts = static_cast<std::uint16_t>(n);
    } else if (a == "--set") {
      if (!value(v)) return 2;
      const char* eq = std::strchr(v, '=');
      long r = 0;
      if (eq == nullptr || !parse_long(std::string(v, eq).c_str(), 1, kRegisterCount, r) ||
          !parse_long(eq + 1, -32768, 65535, n)) {
        error = std::string("bad --set ") + v + " (R=V, R 1..16384)";
        return 2;
      }
      o.presets.emplace_back(static_cast<int>(r), static_cast<std::uint16_t>(n));
    } else if (a == "--state") {
      if (!value(v)) return 2;
      if (std::string e = read_state_file(v, o.presets); !e.empty()) {
        error = e;
        return 2;
      }
    } else if (a == "--crc") {
      o.crc = true;
    } else if (a == "--baud") {
      if (!number(50, 4000000, n)) return 2;
      o.baud = static_cast<unsigned>(n);
    } else if (a == "--data-bits") {
      if (!number(5, 8, n)) return 2;
      o.data_bits = static_cast<unsigned>(n);
    } else if (a == "--stop-bits") {
      if (!number(1, 2, n)) return 2;
      o.stop_bits = static_cast<unsigned>(n);
    } else if (a == "--parity") {
      if (!value(v)) return 2;
      const std::string p = v;
      if (p == "none") {
        o.parity = 'N';
      } else if (p == "even") {
        o.parity = 'E';
      } else if (p == "odd") {
        o.parity = 'O';
      } else {
        error = "bad value for --parity: " + p;
        return 2;
      }
    } else if (a == "--faults") {
      if (!value(v)) return 2;
      if (std::string e = parse_fault_spec(v, o.faults); !e.empty()) {
        error = e;
        return 2;
      }
    } else if (a == "--silent") {
      o.silent = true;
    } else if (a == "--log") {
      if (!value(v)) return 2;
      o.log_file = v;
    } else if (a == "--daemon") {
      o.daemon = true;
    } else if (a == "--pid-file") {
      if (!value(v)) return 2;
      o.pid_file = v;
    } else if (a == "--no-run") {
      o.run_programs = false;
    } else if (a == "--virtual-time") {
      o.virtual_time = true;
    } else if (a == "--trace") {
      o.trace = true;
    } else if (a == "--program") {
      if (!value(v)) return 2;
      const char* eq = std::strchr(v, '=');
      long ch = 0;
      if (eq == nullptr || eq[1] == '\0' || !parse_long(std::string(v, eq).c_str(), 1, kChannels, ch)) {
        error = std::string("bad --program ") + v + " (CH=FILE, CH 1..4)";
        return 2;
      }
      o.programs.emplace_back(static_cast<int>(ch), eq + 1);
    } else if (a == "--port") {
      if (!value(v)) return 2;
      const char* eq = std::strchr(v, '=');
      long port = 0;
      if (eq == nullptr || eq[1] == '\0' || !parse_long(std::string(v, eq).c_str(), 1, kChannels, port)) {
        error = std::string("bad --port ") + v + " (N=PATH, N 1..4)";
        return 2;
      }
      for (const auto& [n, path] : o.ports) {
        if (n == port) {
          error = "module port " + std::to_string(port) + " given twice";
          return 2;
        }
      }
      o.ports.emplace_back(static_cast<int>(port), eq + 1);
    } else {
      error = "unknown option " + a;
      return 2;
    }
  }
  return 0;
}

}  // namespace txl::sim
