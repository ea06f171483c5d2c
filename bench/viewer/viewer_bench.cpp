// The register viewer against txlsim over a pseudo-terminal (Sy/Max, 20
// registers and their status registers): refreshes per second at 9600 and
// 115200 baud, and the bytes sent to the terminal per refresh while no
// value changes, the spinner's apart.  The terminal back end writes to
// /dev/null and counts; the refreshes are the module's read requests for
// the first register, taken from txlsim's log.  Prints its figures.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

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

long ReadsLogged(const std::string& log) {
  std::ifstream in(log);
  const std::string wanted = "symax read " + std::to_string(kFirst) + " count";
  long count = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find(wanted) != std::string::npos) ++count;
  return count;
}

void Run(unsigned baud, int null_fd) {
  txl::testing::TempDir dir;
  const std::string log = dir.path() + "/frames.log";
  txl::testing::SimProcess sim({"--link", dir.path() + "/m", "--baud", std::to_string(baud), "--log", log});
  txl::link::LinkHandle* h = txl::link::OpenSymax(sim.where().c_str(), 0, txl::link::Route{});
  if (h == nullptr) {
    std::printf("%6u baud: cannot open the link\n", baud);
    return;
  }
  txl::link::SetLineParameters(h, static_cast<int>(baud), 1, 1, 100, 8);
  txl::utility::ModuleLink module_link{h};
  txl::utility::Session session;
  session.module_link = &module_link;
  txl::utility::SetupRecord& s = session.setup;
  s.connection_type = 1;
  s.viewer_rows = 20;
  s.viewer_start = kFirst;
  s.viewer_identify = 1;          // NO
  s.viewer_status_registers = 0;  // YES

  platform::TerminalConsole terminal(null_fd, null_fd, platform::TerminalConsole::Colours::kColour);
  // The figures of the warm-up second (the first full draw) are left out.
  long reads_before = 0;
  unsigned long long bytes_before = 0, spinner_before = 0;
  const auto start = Clock::now();
  Clock::time_point measured_from = start + kWarmUp;
  BenchConsole* self = nullptr;
  BenchConsole console(terminal, start + kWarmUp, start + kWarmUp + kMeasured, [&] {
    measured_from = Clock::now();
    reads_before = ReadsLogged(log);
    bytes_before = self->other_bytes();
    spinner_before = self->spinner_bytes();
  });
  self = &console;
  txl::ui::InitScreen(console);
  txl::utility::RegisterViewer(session);
  const long reads = ReadsLogged(log) - reads_before;
  const double seconds = std::chrono::duration<double>(Clock::now() - measured_from).count();
  const unsigned long long bytes = console.other_bytes() - bytes_before;
  const unsigned long long spinner = console.spinner_bytes() - spinner_before;
  txl::ui::RestoreScreen();
  txl::link::CloseLink(h);
  std::printf(
      "%6u baud: %6.1f refreshes/s; per refresh %.2f bytes to the terminal besides the spinner (%.1f for "
      "it)\n",
      baud, static_cast<double>(reads) / seconds, reads ? static_cast<double>(bytes) / reads : 0.0,
      reads ? static_cast<double>(spinner) / reads : 0.0);
}

}  // namespace

int main() {
  const int null_fd = open("/dev/null", O_RDWR);
  if (null_fd < 0) {
    std::perror("/dev/null");
    return 1;
  }
  for (const unsigned baud : {9600u, 115200u}) Run(baud, null_fd);
  close(null_fd);
  return 0;
}
