// txlload: command line, prompts, link choice, and the console front end of
// the download.  The order of checks matters to users and scripts: the
// channel is checked before the file is opened, the file before the link,
// and the status register only once the link is open.
#include "download/loader.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <span>
#include <string_view>

#include "common/module_map.h"
#include "common/option_table.h"
#include "download/download.h"

namespace txl::download {
namespace {

constexpr const char* kBanner = "Veskaran TXL Downloader  24Dec2026\n";

constexpr const char* kSynopsis =
    "Usage is:\n"
    "  TXLLOAD <channel> <file>[.TXC] <port> [<route>] switches\n"
    "  where <channel> is the TXL channel (1 through 4), <port>\n"
    "  is a PC COM port name (for example COM1:) or a Sy/Link\n"
    "  base address in hex (for example CA00) or the literal\n"
    "  string \"SFI610\".\n"
    "\n"
    "Switches:\n";

constexpr unsigned kFirstCardAddress = 0xCA00;
constexpr unsigned kLastCardAddress = 0xD300;
constexpr int kMaxDrops = 8;
constexpr int kMaxDrop = 255;

// A decimal number at the start of `text` (blanks, an optional sign, digits;
// 0 when there are none), held within the range of int.
int decimal_value(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long v = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    v = std::min<long long>(v * 10 + (text[i] - '0'), INT_MAX);
  }
  return static_cast<int>(negative ? -v : v);
}

std::string trimmed(const std::string& text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

// One line from `in` without its line end; empty at the end of the input.
std::string read_line(std::FILE* in) {
  std::string line;
  for (int c; (c = std::fgetc(in)) != EOF && c != '\n';) line.push_back(static_cast<char>(c));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The value of the leading hex digits of the port text, or UINT_MAX when
// they are more than a card address can have.
unsigned leading_hex(const std::string& text) {
  unsigned v = 0;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) break;
    if (v > 0xFFFFF) return UINT_MAX;
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
    v = v * 16 + static_cast<unsigned>(digit);
  }
  return v;
}

class ConsoleFrontEnd final : public DownloadFrontEnd {
 public:
  ConsoleFrontEnd(std::FILE* out, int channel_count) : out_(out), count_left_(channel_count) {}

  bool flexible_status_missing(int, int) override {
    print("WARNING: Module not equipped with flexible status registers.\n");
    return true;
  }
  void status_location(int status_register) override {
    print("Status register is at: %d, line number register is at %d\n", status_register, status_register + 1);
  }
  void sending(int first, int last) override {
    if (first == last) {
      print("\rSending %4d       ", first);
    } else {
      print("\rSending %4d..%4d ", first, last);
    }
  }
  bool continue_in_channel(int) override {
    if (count_left_ < 2) return false;
    --count_left_;
    return true;
  }
  void continuing(int channel) override { print("\nContinuing on channel %d\n", channel); }
  void transmitted(int words) override { print("\n%d words transmitted.\n", words); }
  void starting(int channel) override { print("Starting program on channel %d\n", channel); }
  void start_fault(int channel, int fault, int line) override {
    print("Program on channel %d stopped with fault %d at line %d%s\n", channel, fault, line,
          fault == kDamagedFault ? ": it does not match its check word (damaged on the way)" : "");
    // The download itself failed when the program arrived damaged; any
    // other fault is the program's own, and the download stands.
    if (fault == kDamagedFault) damaged_ = true;
  }
  bool damaged() const { return damaged_; }
  void autostart_missing() override { print("WARNING: Module not equipped for Auto Start.\n"); }
  void halt_failed(int channel, const std::string& reason) override {
    print("Can't halt channel %d. %s\n", channel, reason.c_str());
  }
  void write_failed(const std::string& reason) override { print("\n%s\n", reason.c_str()); }
  void too_long() override { print("\nProgram code too long.  Load aborted.  Use -C switch.\n"); }
  // Redrawn on the sending line; the blank at the end parts one block from
  // the next where the output is a file and not a terminal.
  void checking(int first, int last) override {
    if (first == last) {
      print("\rChecking %4d       ", first);
    } else {
      print("\rChecking %4d..%4d ", first, last);
    }
  }
  void verify_failed(const std::string& reason) override { print("\n%s\n", reason.c_str()); }

 private:
  void print(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    std::vfprintf(out_, format, args);
    va_end(args);
    std::fflush(out_);
  }

  static constexpr int kDamagedFault = 12;
  std::FILE* out_;
  int count_left_;
  bool damaged_ = false;
};

// The reason under an open failure message, when the link layer knows it.
void print_open_failure(std::FILE* out) {
  if (const char* why = link::LinkOpenFailure(); *why != '\0') std::fprintf(out, "%s\n", why);
}

// Opens the link the arguments ask for; prints the failure message and
// returns nullptr when it cannot be opened.
link::LinkHandle* open_link(const ScannedRoute& route, const std::string& port, std::FILE* out) {
  const char* p = port.c_str();
  link::LinkHandle* h = nullptr;
  switch (choose_link(route, port)) {
    case LinkChoice::kGateway:
      if ((h = link::OpenGateway(p, route.route)) == nullptr) {
        std::fprintf(out, "Can't OpenGateway(%s).\n", p);
        print_open_failure(out);
      }
      break;
    case LinkChoice::kCardAddress:
      if ((h = link::OpenSylink(p)) == nullptr) std::fprintf(out, "Can't OpenSylink(%s).\n", p);
      break;
    case LinkChoice::kCardSfi610:
      if ((h = link::OpenSylink(p)) == nullptr) std::fprintf(out, "Can't access SFI610.\n");
      break;
    case LinkChoice::kSymax:
      if ((h = link::OpenSymax(p, route.net_to_net, route.route)) == nullptr) {
        std::fprintf(out, "Can't OpenSymax(%s).\n", p);
        print_open_failure(out);
      }
      break;
  }
  return h;
}

// On Linux an absolute path begins with "/", so "/" introduces a switch only
// in the switch's own shape: "/A", "/N", "/?", "/H", "/S<digits>",
// "/C<digits>", "/K", "/Q" (a letter in either case).  Anything else is a
// path.
bool slash_switch(const std::string& arg) {
  if (arg.size() < 2 || arg[0] != '/') return false;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[1])));
  if (arg.size() == 2) return std::strchr("AN?HSCKQ", letter) != nullptr;
  if (letter != 'S' && letter != 'C') return false;
  std::size_t i = 2;
  if (letter == 'C' && arg[i] == '-') ++i;
  if (i == arg.size()) return false;
  for (; i < arg.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(arg[i]))) return false;
  }
  return true;
}

}  // namespace

namespace {

// The switches, by letter (-X or /X, either case), with the text they
// take straight after the letter; rows without help are not shown.
using Switch = OptionRow<LoaderArguments>;
const Switch kSwitches[] = {
    {"-A", "", "", "Enable autostart for download program.",
     [](LoaderArguments& a, std::string_view, const char*) { return a.autostart = true, std::string(); }},
    {"-S", "<reg>", "-S<reg>", "Move status registers to reg and reg+1",
     [](LoaderArguments& a, std::string_view, const char* v) {
       return a.status_register = decimal_value(v), std::string();
     }},
    {"-C", "<count>", "-C<count>", "Load long program in <count> contiguous channels.",
     [](LoaderArguments& a, std::string_view, const char* v) {
       return a.channel_count = decimal_value(v), std::string();
     }},
    {"-N", "", "", "",
     [](LoaderArguments& a, std::string_view, const char*) { return a.halt = false, std::string(); }},
    {"-K", "", "", "Sy/Max CRC-16 block check (the module's CRC setting).",
     [](LoaderArguments& a, std::string_view, const char*) { return a.crc = true, std::string(); }},
    {"-Q", "", "", "Quick: do not read the program back to verify it.",
     [](LoaderArguments& a, std::string_view, const char*) { return a.verify = false, std::string(); }},
    {"-?", "", "", "Display this help message.", nullptr},
    {"-H", "", "", "", nullptr},
};

}  // namespace

LoaderArguments parse_loader_arguments(const std::vector<std::string>& args) {
  LoaderArguments a;
  bool have_port = false;
  for (const std::string& arg : args) {
    if ((!arg.empty() && arg[0] == '-') || slash_switch(arg)) {
      const std::string value = arg.size() > 2 ? arg.substr(2) : std::string();
      const char letter =
          static_cast<char>(std::toupper(static_cast<unsigned char>(arg.size() > 1 ? arg[1] : '\0')));
      const Switch* s = letter == '\0'
                            ? nullptr
                            : find_option(std::span<const Switch>(kSwitches), std::string{'-', letter});
      if (s == nullptr) {
        a.bad_switch = arg;
        return a;
      }
      if (s->apply == nullptr) {
        a.help = true;
        return a;
      }
      s->apply(a, s->name, value.c_str());
    } else if (a.channel == 0) {
      a.channel = decimal_value(arg);
      a.channel_text = arg;
    } else if (!a.have_file) {
      a.file = arg;
      a.have_file = true;
    } else if (!have_port) {
      a.port = arg;
      have_port = true;
    } else {
      if (!a.route_text.empty()) a.route_text += ' ';
      a.route_text += arg;
    }
  }
  return a;
}

ScannedRoute scan_route(const std::string& text) {
  ScannedRoute r;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isdigit(c)) {
      std::size_t end = i;
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
      if (r.route.count < kMaxDrops) {
        const std::string digits = text.substr(i, end - i);
        const int drop = decimal_value(digits);
        if (drop > kMaxDrop && r.bad_drop.empty()) r.bad_drop = digits;
        r.route.drops[r.route.count++] = static_cast<std::uint16_t>(drop & 0xFF);
      }
      i = end;
      continue;
    }
    if (std::toupper(c) == 'G') r.gateway = true;
    if (std::toupper(c) == 'N') r.net_to_net = true;
    ++i;
  }
  return r;
}

LinkChoice choose_link(const ScannedRoute& route, const std::string& port) {
  if (route.gateway) return LinkChoice::kGateway;
  const unsigned address = leading_hex(port);
  if (address >= kFirstCardAddress && address <= kLastCardAddress) return LinkChoice::kCardAddress;
  if (std::strncmp(port.c_str(), "SFI610", port.size()) == 0 && port.size() <= 6)
    return LinkChoice::kCardSfi610;
  return LinkChoice::kSymax;
}

int run_loader(const std::vector<std::string>& args, std::FILE* in, std::FILE* out) {
  std::fputs(kBanner, out);
  LoaderArguments a = parse_loader_arguments(args);
  if (a.help) {
    std::fputs((kSynopsis + option_help(std::span<const Switch>(kSwitches), 12)).c_str(), out);
    return 0;
  }
  if (!a.bad_switch.empty()) {
    std::fprintf(out, "Unrecognized switch: \"%s\"\n", a.bad_switch.c_str());
    return 1;
  }
  if (a.channel == 0) {
    std::fputs("Channel (1..4)? ", out);
    std::fflush(out);
    a.channel_text = trimmed(read_line(in));
    a.channel = std::max(decimal_value(a.channel_text), 0);
    std::fputs("Status register (2..2047)? ", out);
    std::fflush(out);
    a.status_register = std::max(decimal_value(read_line(in)), 0);
  }
  if (a.channel < 1 || a.channel > kChannels) {
    std::fprintf(out, "Invalid channel %s. Must be 1..4.\n",
                 a.channel_text.empty() ? "0" : a.channel_text.c_str());
    return 1;
  }
  if (a.status_register == 0) a.status_register = module_map::default_status_register(a.channel);
  if (!a.have_file) {
    std::fputs("File? ", out);
    std::fflush(out);
    a.file = trimmed(read_line(in));
  }

  std::string name = a.file;
  std::FILE* file = open_binary_file(name);
  if (file == nullptr) file = open_binary_file(name = a.file + ".txc");
  if (file == nullptr) {
    std::fputs("Can't open input file.\n", out);
    return 1;
  }
  ObjectFile object(file);
  if (!is_compiled_object(file)) {
    std::fprintf(out, "%s is not a compiled object\n", name.c_str());
    return 1;
  }

  const ScannedRoute route = scan_route(a.route_text);
  if (!route.bad_drop.empty()) {
    std::fprintf(out, "Invalid drop %s. Must be 0..255.\n", route.bad_drop.c_str());
    return 1;
  }
  link::LinkHandle* handle = open_link(route, a.port, out);
  if (handle == nullptr) return 1;
  if (a.crc && choose_link(route, a.port) == LinkChoice::kSymax) link::SetSymaxOptions(handle, 1, 0);

  int status = 1;
  if (a.status_register < module_map::kStatusFirst || a.status_register > module_map::kStatusLast) {
    std::fprintf(out, "Invalid status register %d. Must be 2..2047\n", a.status_register);
  } else {
    DownloadSettings settings;
    settings.channel = a.channel;
    settings.status_register = a.status_register;
    settings.autostart = a.autostart;
    settings.halt_channels = a.halt ? a.channel_count : 0;
    settings.variant = kLoaderVariant;
    settings.verify = a.verify;
    LinkRegisters module(handle);
    ConsoleFrontEnd console(out, a.channel_count);
    if (run_download(module, object, settings, console) == DownloadResult::kDone && !console.damaged())
      status = 0;
  }
  link::CloseLink(handle);
  return status;
}

}  // namespace txl::download
