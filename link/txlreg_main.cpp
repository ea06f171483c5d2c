// txlreg: reads and writes module registers from the command line over any
// registered link type (backends.h).  A longer block than one request
// carries goes as several requests: up to 128 registers, and over Modbus the
// protocol's own limits (125 read, 123 written); with --poll the request is made
// again and again.  Values go to standard output one a line (with their
// register numbers under --numbered).  Exit status 0 when every request
// worked, 1 with the link's error text on standard error for each that
// failed, 2 for bad usage.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/module_map.h"
#include "common/option_table.h"
#include "common/parse_number.h"
#include "common/program_info.h"
#include "link/backends.h"
#include "link/link.h"
#include "link/link_handle.h"
#include "platform/arguments.h"

namespace {

using txl::parse_long;
using txl::link::LinkHandle;
using txl::link::LinkOps;
using txl::link::LinkOptions;

// Registers per request; a standard Modbus request carries at most 125
// registers read or 123 written (a 253-byte PDU), and a standard slave
// refuses more.
using txl::module_map::kMaxBlock;
using txl::module_map::kModbusMaxRead;
using txl::module_map::kModbusMaxWrite;
constexpr long kMaxSplitCount = txl::module_map::kRegisterCount;
constexpr long kDefaultTimeout = 100;  // ticks: 1 s

std::string link_names() {
  std::string names;
  for (const LinkOps* ops : txl::link::link_backends()) {
    if (!names.empty()) names += '|';
    names += ops->name;
  }
  return names;
}

bool parse_route(const std::string& text, txl::link::Route& route) {
  route = {};
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    long d = 0;
    if (route.count >= 8 || !parse_long(item.c_str(), 0, 255, d)) return false;
    route.drops[route.count++] = static_cast<std::uint16_t>(d);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

void print_value(long reg, bool numbered, std::uint16_t v, const std::string& format) {
  if (numbered) std::printf("[%ld]: ", reg);
  if (format == "hex") {
    std::printf("0x%04X\n", v);
  } else if (format == "signed") {
    std::printf("%d\n", static_cast<std::int16_t>(v));
  } else if (format == "bin") {
    char bits[17];
    for (int i = 0; i < 16; ++i) bits[i] = (v >> (15 - i)) & 1 ? '1' : '0';
    bits[16] = '\0';
    std::printf("%s\n", bits);
  } else {
    std::printf("%u\n", v);
  }
}

// The stable /dev/serial/by-id name of a device, or "".
std::string by_id_name(const std::string& device) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target = fs::canonical(device, ec);
  if (ec) return "";
  for (const fs::directory_entry& e : fs::directory_iterator("/dev/serial/by-id", ec)) {
    std::error_code ec2;
    if (fs::canonical(e.path(), ec2) == target && !ec2) return e.path().string();
  }
  return "";
}

int list_ports() {
  for (const std::string& name : txl::link::ListSerialPorts()) {
    const std::string device = txl::link::ResolvePortName(name);
    const std::string stable = by_id_name(device);
    std::printf("%s\t%s%s%s\n", name.c_str(), device.c_str(), stable.empty() ? "" : "\t", stable.c_str());
  }
  return 0;
}

// One read or write of `count` registers from `first`, in requests of up to
// `most`; prints what was read.  False with the link's text on standard error.
bool run_request(LinkHandle* link, bool tcp, int most, bool reading, int first, int count,
                 const std::vector<std::uint16_t>& values, bool numbered, const std::string& format) {
  // A count the link cannot take at all goes to it as it is: its checks give
  // the texts users know from the other tools.
  const int block = count >= 1 && count <= kMaxSplitCount ? most : count;
  std::vector<std::uint16_t> buffer(static_cast<std::size_t>(std::min(std::max(block, 0), kMaxBlock)));
  for (int done = 0; done < count || done == 0; done += block) {
    const int n = std::min(block, count - done);
    const int f = first + done;
    const int ok = reading ? txl::link::ReadRegisters(link, f, n, buffer.data())
                           : txl::link::WriteRegisters(link, f, n, values.data() + done);
    if (ok == 0) {
      std::fprintf(stderr, "%s\n", txl::link::LinkErrorText(link));
      return false;
    }
    if (reading) {
      const int got = tcp ? n : std::min(ok, n);
      for (int i = 0; i < got; ++i)
        print_value(static_cast<long>(f) + i, numbered, buffer[static_cast<std::size_t>(i)], format);
      if (got < n) break;
    }
  }
  return true;
}

int bad_usage(const std::string& why) {
  std::fprintf(stderr, "txlreg: %s\n%s", why.c_str(), txl::help_hint("txlreg").c_str());
  return 2;
}

// What the options set.
struct Settings {
  LinkOptions options;
  std::string link_name = "symax";
  long baud = 9600, data_bits = 8, stop_bits = 1, timeout = kDefaultTimeout;
  int parity = 1;
  std::string format = "dec";
  bool numbered = false;
  double poll_seconds = 0;  // 0: no --poll
  long rounds = 0;          // 0: no --count
};

using Row = txl::OptionRow<Settings>;

// A number in kMin..kMax into `kMember`, or "bad WHAT VALUE".
template <auto kMember, long kMin, long kMax>
std::string set_number(Settings& s, const char* what, const char* v) {
  long n = 0;
  if (!parse_long(v, kMin, kMax, n)) return std::string("bad ") + what + " " + v;
  s.*kMember = static_cast<std::remove_reference_t<decltype(s.*kMember)>>(n);
  return "";
}

const Row kOptions[] = {
    {"--port", "PORT", "", "COMn or a device path",
     [](Settings& s, std::string_view, const char* v) { return s.options.port = v, std::string(); }},
    {"--link", "TYPE", "", "%s (default symax)",
     [](Settings& s, std::string_view, const char* v) { return s.link_name = v, std::string(); }},
    {"--route", "D[,D...]", "", "the drops (0..255, at most 8); Modbus: the slave or unit address",
     [](Settings& s, std::string_view, const char* v) {
       return parse_route(v, s.options.route) ? std::string() : std::string("bad route ") + v;
     }},
    {"--host", "HOST", "", "Modbus TCP host (default 127.0.0.1)",
     [](Settings& s, std::string_view, const char* v) { return s.options.host = v, std::string(); }},
    {"--tcp-port", "N", "", "Modbus TCP port (default 502)",
     [](Settings& s, std::string_view, const char* v) {
       long n = 0;
       if (!parse_long(v, 1, 65535, n)) return std::string("bad TCP port ") + v;
       s.options.tcp_port = static_cast<int>(n);
       return std::string();
     }},
    {"--baud", "N", "", "line speed (default 9600)",
     [](Settings& s, std::string_view, const char* v) {
       return set_number<&Settings::baud, 50, 4000000>(s, "baud rate", v);
     }},
    {"--data-bits", "7|8", "", "(default 8)",
     [](Settings& s, std::string_view, const char* v) {
       return set_number<&Settings::data_bits, 7, 8>(s, "data bits", v);
     }},
    {"--parity", "none|even|odd", "", "(default even)",
     [](Settings& s, std::string_view, const char* v) {
       const std::string p = v;
       s.parity = p == "none" ? 0 : p == "even" ? 1 : p == "odd" ? 2 : -1;
       return s.parity < 0 ? "bad parity " + p : std::string();
     }},
    {"--stop-bits", "1|2", "", "(default 1)",
     [](Settings& s, std::string_view, const char* v) {
       return set_number<&Settings::stop_bits, 1, 2>(s, "stop bits", v);
     }},
    {"--crc", "", "", "Sy/Max CRC-16 block check (default BCC)",
     [](Settings& s, std::string_view, const char*) { return s.options.crc = true, std::string(); }},
    {"--extended", "", "", "Sy/Max extended request format",
     [](Settings& s, std::string_view, const char*) { return s.options.extended = true, std::string(); }},
    {"--timeout", "TICKS", "", "reply timeout in ticks of 10 ms (default 100)",
     [](Settings& s, std::string_view, const char* v) {
       return set_number<&Settings::timeout, 1, 65535>(s, "timeout", v);
     }},
    {"--format", "dec|hex|signed|bin", "", "how values are printed (default dec)",
     [](Settings& s, std::string_view, const char* v) {
       s.format = v;
       const bool known = s.format == "dec" || s.format == "hex" || s.format == "signed" || s.format == "bin";
       return known ? std::string() : "bad format " + s.format;
     }},
    {"--numbered", "", "", "print each value as [REGISTER]: VALUE",
     [](Settings& s, std::string_view, const char*) { return s.numbered = true, std::string(); }},
    {"--poll", "SECONDS", "", "repeat the request every SECONDS (0.01 to 86400)",
     [](Settings& s, std::string_view, const char* v) {
       char* end = nullptr;
       s.poll_seconds = std::strtod(v, &end);
       const bool ok = end != v && *end == '\0' && s.poll_seconds >= 0.01 && s.poll_seconds <= 86400;
       return ok ? std::string() : std::string("bad poll interval ") + v;
     }},
    {"--count", "N", "",
     "make the request N times (default 1, with --poll: until\n"
     "interrupted; without --poll one second apart)",
     [](Settings& s, std::string_view, const char* v) {
       return set_number<&Settings::rounds, 1, 2147483647L>(s, "count", v);
     }},
    {"--list-ports", "", "",
     "print each COM name, its device and its stable\n"
     "/dev/serial/by-id name where there is one",
     nullptr},
    {"--help", "", "", "this text", nullptr},
    {"--version", "", "", "the release number", nullptr},
};

void usage() {
  std::string options = txl::option_help(std::span<const Row>(kOptions), 22);
  const std::size_t at = options.find("%s");
  options.replace(at, 2, link_names());
  std::printf(
      "Usage: txlreg [OPTIONS] read FIRST [COUNT]\n"
      "       txlreg [OPTIONS] write FIRST VALUE...\n"
      "       txlreg --list-ports\n"
      "Reads or writes a block of module registers (more than 128, or over Modbus\n"
      "125 read and 123 written, go as several requests).\n"
      "\n"
      "%s"
      "Values to write may be decimal, 0x hex, or negative down to -32768.\n",
      options.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = txl::platform::command_line_arguments(argc, argv);
  Settings s;
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help") {
      usage();
      return 0;
    }
    if (a == "--version") {
      std::fputs(txl::version_text("txlreg").c_str(), stdout);
      return 0;
    }
    if (a == "--list-ports") return list_ports();
    if (a.rfind("--", 0) != 0 || a == "--") {
      words.emplace_back(a);
      continue;
    }
    const Row* row = txl::find_option(std::span<const Row>(kOptions), a);
    if (row == nullptr || row->apply == nullptr) return bad_usage("unknown option " + a);
    if (!row->arg.empty() && i + 1 >= args.size()) return bad_usage("missing value for " + a);
    const char* v = row->arg.empty() ? "" : args[++i].c_str();
    if (std::string why = row->apply(s, a, v); !why.empty()) return bad_usage(why);
  }
  LinkOptions& options = s.options;
  const std::string& link_name = s.link_name;
  const std::string& format = s.format;
  const bool numbered = s.numbered;
  double poll_seconds = s.poll_seconds;
  long rounds = s.rounds;
  const LinkOps* backend = txl::link::find_link_backend(link_name);
  if (backend == nullptr) return bad_usage("unknown link type " + link_name + " (" + link_names() + ")");
  if (words.size() < 2) return bad_usage("read or write and a first register expected");
  const bool reading = words[0] == "read";
  if (!reading && words[0] != "write") return bad_usage("unknown command " + words[0]);
  long first = 0;
  if (!parse_long(words[1].c_str(), -2147483647L, 2147483647L, first)) {
    return bad_usage("bad register " + words[1]);
  }
  long count = 1;
  std::vector<std::uint16_t> values;
  if (reading) {
    if (words.size() > 3) return bad_usage("read takes FIRST [COUNT]");
    if (words.size() == 3 && !parse_long(words[2].c_str(), -2147483647L, 2147483647L, count)) {
      return bad_usage("bad count " + words[2]);
    }
  } else {
    if (words.size() < 3) return bad_usage("write needs at least one value");
    for (std::size_t i = 2; i < words.size(); ++i) {
      long v = 0;
      if (!parse_long(words[i].c_str(), -32768, 65535, v)) return bad_usage("bad value " + words[i]);
      values.push_back(static_cast<std::uint16_t>(v));
    }
    count = static_cast<long>(values.size());
  }
  if (backend->link_type != txl::link::kLinkModbusTcp && options.port.empty()) {
    return bad_usage("--port is needed for a serial link");
  }

  LinkHandle* link = backend->open(options);
  if (link == nullptr) {
    const std::string where = backend->link_type == txl::link::kLinkModbusTcp
                                  ? options.host + ":" + std::to_string(options.tcp_port)
                                  : options.port;
    const char* why = txl::link::LinkOpenFailure();
    if (*why != '\0') {
      std::fprintf(stderr, "txlreg: cannot open the %s link: %s\n", backend->name, why);
    } else {
      std::fprintf(stderr, "txlreg: cannot open the %s link on %s\n", backend->name, where.c_str());
    }
    return 1;
  }
  txl::link::SetLineParameters(link, static_cast<int>(s.baud), s.parity, static_cast<int>(s.stop_bits),
                               static_cast<int>(s.timeout), static_cast<int>(s.data_bits));
  const int c = static_cast<int>(std::max(-1L, std::min(count, 100000L)));
  const bool tcp = backend->link_type == txl::link::kLinkModbusTcp;
  const bool modbus = tcp || backend->link_type == txl::link::kLinkModbusRtu ||
                      backend->link_type == txl::link::kLinkModbusAscii;
  const int most = !modbus ? kMaxBlock : reading ? kModbusMaxRead : kModbusMaxWrite;
  if (rounds == 0) rounds = poll_seconds > 0 ? -1 : 1;  // -1: until interrupted
  if (poll_seconds == 0) poll_seconds = 1;
  const auto interval = std::chrono::duration<double>(poll_seconds);
  auto next = std::chrono::steady_clock::now();
  bool all_worked = true;
  for (long round = 0; rounds < 0 || round < rounds; ++round) {
    if (round > 0) {
      next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval);
      std::this_thread::sleep_until(next);
    }
    if (!run_request(link, tcp, most, reading, static_cast<int>(first), c, values, numbered, format))
      all_worked = false;
    std::fflush(stdout);
  }
  txl::link::CloseLink(link);
  return all_worked ? 0 : 1;
}
