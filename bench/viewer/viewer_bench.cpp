// The register viewer against txlsim (20 registers and their status
// registers), over a pseudo-terminal (Sy/Max at 9600 and 115200 baud) and
// over Modbus TCP: refreshes per second, the bytes sent to the terminal per
// refresh and per second while no value changes (the spinner's apart and
// all together), and the processor time the viewer and txlsim take.  The
// terminal back end writes to /dev/null and counts; the refreshes are the
// module's read requests for the first register, taken from txlsim's log.
// Prints its figures.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "link/link.h"
#include "platform/console_terminal.h"
#include "tests/link/programs.h"
#include "ui/screen.h"
#include "utility/functions.h"
#include "utility/module_link.h"
#include "utility/session.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace platform = txl::platform;

constexpr int kFirst = 10;
constexpr auto kWarmUp = std::chrono::seconds(1);
constexpr auto kMeasured = std::chrono::seconds(3);

// The terminal console, flushed after every call so that each byte is put
// down to the spinner or to the rest; no keys until the run is over, then
// ESC.
class BenchConsole final : public platform::Console {
 public:
  /// `on_warm` runs once, on the main thread, at the first key read after
  /// `warm`.
  BenchConsole(platform::TerminalConsole& terminal, Clock::time_point warm, Clock::time_point end,
               std::function<void()> on_warm)
      : t_(terminal), warm_(warm), end_(end), on_warm_(std::move(on_warm)) {}
  void MoveTo(int row, int column) override {
    Account();
    spinner_ = row == 0 && column == platform::kConsoleColumns - 1;
    t_.MoveTo(row, column);
  }
  void SetAttribute(std::uint8_t attribute) override { t_.SetAttribute(attribute); }
  void Write(const std::uint8_t* chars, std::size_t count) override {
    t_.Write(chars, count);
    Account();
  }
  void ClearToEndOfRow() override { t_.ClearToEndOfRow(); }
  void ClearToEndOfScreen() override { t_.ClearToEndOfScreen(); }
  void ShowCursor(bool visible) override { t_.ShowCursor(visible); }
  void Beep() override { t_.Beep(); }
  void Flush() override { Account(); }
  platform::InputEvent ReadInput(int, platform::RawKey& key) override {
    Account();
    const auto now = Clock::now();
    if (on_warm_ && now >= warm_) {
      on_warm_();
      on_warm_ = nullptr;
    }
    if (now < end_) return platform::InputEvent::kNone;
    key = {27, 0};
    return platform::InputEvent::kKey;
  }
  void SetSignalKeysAsCharacters(bool) override {}
  void Suspend() override {}
  void Resume() override {}

  unsigned long long other_bytes() const { return other_; }
  unsigned long long spinner_bytes() const { return spinner_bytes_; }

 private:
  void Account() {
    t_.Flush();
    const unsigned long long now = t_.bytes_written();
    (spinner_ ? spinner_bytes_ : other_) += now - last_;
    last_ = now;
  }
  platform::TerminalConsole& t_;
  Clock::time_point warm_, end_;
  std::function<void()> on_warm_;
  bool spinner_ = false;
  unsigned long long last_ = 0, other_ = 0, spinner_bytes_ = 0;
};

// Processor time of this process, and of txlsim from /proc.
double OwnCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double CpuSecondsOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(in, text);
  const std::size_t end = text.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Line {
  const char* label;
  std::vector<std::string> sim_args;
  const char* logged;  // the log line of a read request, up to the register number
  std::uint16_t connection_type;
};

long ReadsLogged(const std::string& log, const char* logged) {
  std::ifstream in(log);
  const std::string wanted = logged + std::to_string(kFirst) + " count";
  long count = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find(wanted) != std::string::npos) ++count;
  return count;
}

txl::link::LinkHandle* Open(const Line& line, const std::string& where, unsigned baud) {
  if (line.connection_type == txl::utility::connection::kModbusTcp) {
    const std::size_t colon = where.rfind(':');
    if (colon == std::string::npos) return nullptr;
    return txl::link::OpenModbusTcp(where.substr(0, colon).c_str(), std::stoi(where.substr(colon + 1)), 1);
  }
  txl::link::LinkHandle* h = txl::link::OpenSymax(where.c_str(), 0, txl::link::Route{});
  if (h != nullptr) txl::link::SetLineParameters(h, static_cast<int>(baud), 1, 1, 100, 8);
  return h;
}

void Run(const Line& line, unsigned baud, int null_fd) {
  txl::testing::TempDir dir;
  const std::string log = dir.path() + "/frames.log";
  std::vector<std::string> args = line.sim_args;
  args.insert(args.end(), {"--baud", std::to_string(baud), "--log", log});
  if (line.connection_type != txl::utility::connection::kModbusTcp)
    args.insert(args.end(), {"--link", dir.path() + "/m"});
  txl::testing::SimProcess sim(args);
  txl::link::LinkHandle* h = Open(line, sim.where(), baud);
  if (h == nullptr) {
    std::printf("%s: cannot open the link\n", line.label);
    return;
  }
  txl::utility::ModuleLink module_link{h};
  txl::ui::Screen screen;
  txl::utility::Session session(screen);
  session.module_link = &module_link;
  txl::utility::SetupRecord& s = session.setup;
  s.connection_type = line.connection_type;
  s.viewer_rows = 20;
  s.viewer_start = kFirst;
  s.viewer_identify = 1;          // NO
  s.viewer_status_registers = 0;  // YES

  platform::TerminalConsole terminal(null_fd, null_fd, platform::TerminalConsole::Colours::kColour);
  // The figures of the warm-up second (the first full draw) are left out.
  long reads_before = 0;
  unsigned long long bytes_before = 0, spinner_before = 0;
  double own_cpu_before = 0, sim_cpu_before = 0;
  const auto start = Clock::now();
  Clock::time_point measured_from = start + kWarmUp;
  BenchConsole* self = nullptr;
  BenchConsole console(terminal, start + kWarmUp, start + kWarmUp + kMeasured, [&] {
    measured_from = Clock::now();
    reads_before = ReadsLogged(log, line.logged);
    bytes_before = self->other_bytes();
    spinner_before = self->spinner_bytes();
    own_cpu_before = OwnCpuSeconds();
    sim_cpu_before = CpuSecondsOf(sim.pid());
  });
  self = &console;
  screen.InitScreen(console);
  txl::utility::RegisterViewer(session);
  const double seconds = std::chrono::duration<double>(Clock::now() - measured_from).count();
  const double own_cpu = OwnCpuSeconds() - own_cpu_before;
  const double sim_cpu = CpuSecondsOf(sim.pid()) - sim_cpu_before;
  const long reads = ReadsLogged(log, line.logged) - reads_before;
  const unsigned long long bytes = console.other_bytes() - bytes_before;
  const unsigned long long spinner = console.spinner_bytes() - spinner_before;
  screen.RestoreScreen();
  txl::link::CloseLink(h);
  const double per_read = reads ? 1.0 / static_cast<double>(reads) : 0.0;
  std::printf(
      "%-22s %7.1f refreshes/s; per refresh %.2f bytes to the terminal besides the spinner (%.1f for it); "
      "%.0f bytes/s in all; CPU viewer %.1f%%, txlsim %.1f%%\n",
      line.label, static_cast<double>(reads) / seconds, static_cast<double>(bytes) * per_read,
      static_cast<double>(spinner) * per_read, static_cast<double>(bytes + spinner) / seconds,
      100 * own_cpu / seconds, 100 * sim_cpu / seconds);
}

}  // namespace

int main() {
  const int null_fd = open("/dev/null", O_RDWR);
  if (null_fd < 0) {
    std::perror("/dev/null");
    return 1;
  }
  const Line symax{"Sy/Max", {}, "symax read ", txl::utility::connection::kSymax};
  const Line tcp{"Modbus TCP",
                 {"--protocol", "tcp", "--tcp-port", "0"},
                 "modbus read ",
                 txl::utility::connection::kModbusTcp};
  std::printf("Register viewer, 20 registers and their status registers, nothing changing:\n");
  for (const unsigned baud : {9600u, 115200u}) {
    char label[40];
    std::snprintf(label, sizeof label, "Sy/Max at %u baud", baud);
    Line l = symax;
    l.label = label;
    Run(l, baud, null_fd);
  }
  Run(tcp, 9600, null_fd);
  close(null_fd);
  return 0;
}
