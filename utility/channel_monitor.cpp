// The channel monitor.
//
// How it works.  Each pass reads, over the module link, where the status
// registers are (8188..8192), each channel's status and line-number
// registers, and the fault registers our virtual module keeps (8161..8168;
// a module that has none may refuse them or show zeros, and nothing is shown
// then), draws what changed through the screen image, and waits for the
// rest of its tenth of a second watching the keyboard.  A key typed while a
// read waits is noticed by the link busy handler, which pushes it back for
// the wait to take; ESC there gives the read up.  The work file is read
// once, when the monitor starts: the source view shows the line of the
// channel chosen in it.
#include "utility/channel_monitor.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <thread>

#include "download/download.h"
#include "link/link.h"
#include "platform/files.h"
#include "ui/box.h"
#include "ui/screen.h"
#include "utility/functions.h"
#include "utility/identify.h"
#include "utility/module_link.h"
#include "utility/work_files.h"

namespace txl::utility {

namespace monitor {

namespace {

constexpr int kFirstStatusRegister = module_map::kStatusFirst;
// The line-number register after the last is at most 2048.
constexpr int kLastStatusRegister = module_map::kStatusLast;

// Our firmware's fault names (docs/firmware.md), by code.
constexpr const char* kFaultNames[] = {
    nullptr,
    "illegal instruction",
    "memory outside the channel's areas",
    "register number out of range",
    "runaway",
    "division by zero",
    "number out of range (chk)",
    "privileged instruction",
    nullptr,
    "bad firmware call",
    "bad parameter to an entry",
    "unexpected exception",
    "program does not match its check word",
};

bool IsIncludeLine(const std::string& line) {
  static constexpr char kInclude[] = "INCLUDE";
  if (line.size() < sizeof kInclude - 1) return false;
  for (std::size_t i = 0; i + 1 < sizeof kInclude; ++i) {
    if (std::toupper(static_cast<unsigned char>(line[i])) != kInclude[i]) return false;
  }
  return true;
}

// A line as the terminal shows it: tabs to columns of 8, control
// characters as '.'.
std::string Printable(const std::string& line) {
  std::string out;
  for (const char ch : line) {
    if (ch == '\t') {
      out.append(8 - out.size() % 8, ' ');
    } else {
      out += static_cast<unsigned char>(ch) < ' ' || ch == '\x7F' ? '.' : ch;
    }
  }
  return out;
}

}  // namespace

int StatusRegisterOf(const std::uint16_t* locations, int channel) {
  const std::uint16_t at = locations[channel];
  if (locations[0] == kIdentMark && at >= kFirstStatusRegister && at <= kLastStatusRegister) return at;
  return 2 * channel;
}

std::string FaultText(std::uint16_t code, std::uint16_t line) {
  if (code == 0) return {};
  std::string text = std::to_string(code);
  if (code < std::size(kFaultNames) && kFaultNames[code] != nullptr)
    text += std::string(" ") + kFaultNames[code];
  return text + " at line " + std::to_string(line);
}

WorkText SplitWorkText(const std::string& text) {
  WorkText work;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    work.lines.push_back(std::move(line));
    if (work.first_include == 0 && IsIncludeLine(work.lines.back()))
      work.first_include = static_cast<int>(work.lines.size());
    start = end + 1;
  }
  return work;
}

std::vector<std::string> SourceRows(const WorkText& text, int line, int rows) {
  std::vector<std::string> out(static_cast<std::size_t>(std::max(rows, 0)));
  if (out.empty()) return out;
  const int count = static_cast<int>(text.lines.size());
  char why[80] = "";
  if (line < 1) {
    std::snprintf(why, sizeof why, "No line stored yet");
  } else if (text.first_include != 0 && line >= text.first_include) {
    std::snprintf(why, sizeof why, "Line %d counts the lines of the work file's INCLUDE files", line);
  } else if (line > count) {
    std::snprintf(why, sizeof why, "Line %d is past the end of the work file", line);
  }
  if (why[0] != '\0') {
    out[0] = why;
    return out;
  }
  const int first = std::clamp(line - 1 - rows / 2, 0, std::max(count - rows, 0));
  for (int r = 0; r < rows && first + r < count; ++r) {
    const int number = first + r + 1;
    char head[16];
    std::snprintf(head, sizeof head, "%5d %c ", number, number == line ? '>' : ' ');
    out[static_cast<std::size_t>(r)] = head + Printable(text.lines[static_cast<std::size_t>(first + r)]);
  }
  return out;
}

}  // namespace monitor

namespace {

namespace k = ui::key;
namespace d = ui::display;

constexpr int kChannels = download::kChannels;
constexpr int kHeaderRow = 4;
constexpr int kFirstChannelRow = 5;
constexpr int kStateColumn = 10;
constexpr int kStatusColumn = 20;
constexpr int kRegisterColumn = 27;
constexpr int kLineColumn = 33;
constexpr int kFaultColumn = 41;
constexpr int kSourceTitleRow = 10;
constexpr int kFirstSourceRow = 11;
constexpr int kSourceRows = 11;
constexpr int kKeysRow = 23;
constexpr int kErrorRow = 25;
constexpr int kErrorColumn = 40;
constexpr int kErrorWidth = 40;
constexpr auto kPass = std::chrono::milliseconds(100);  // at most ten redraws a second
constexpr auto kKeyPoll = std::chrono::milliseconds(10);
constexpr std::size_t kLongestWorkFile = 1 << 20;

// What one pass read of one channel.
struct ChannelView {
  int status_register = 0;
  bool read = false;  // status and line
  std::uint16_t status = 0;
  std::uint16_t line = 0;
  std::uint16_t fault_code = 0;  // 0: none, or the module keeps no fault registers
  std::uint16_t fault_line = 0;
};

struct MonitorState {
  Session& session;
  int chosen = 1;
  bool have_work_file = false;
  monitor::WorkText work{};
  ChannelView channels[kChannels] = {};
};

link::LinkHandle* Handle(const Session& session) {
  return session.module_link != nullptr ? session.module_link->handle : nullptr;
}

void DrawFixedTexts(ui::Screen& screen) {
  screen.PutText("", kHeaderRow, 1, 80, ' ', d::kInverse);
  screen.PutText("CHANNEL", kHeaderRow, 1, 0, ' ', d::kInverse);
  screen.PutText("STATE", kHeaderRow, kStateColumn, 0, ' ', d::kInverse);
  screen.PutText("STATUS", kHeaderRow, kStatusColumn, 0, ' ', d::kInverse);
  screen.PutText("REG", kHeaderRow, kRegisterColumn, 0, ' ', d::kInverse);
  screen.PutText("LINE", kHeaderRow, kLineColumn + 1, 0, ' ', d::kInverse);
  screen.PutText("FAULT", kHeaderRow, kFaultColumn, 0, ' ', d::kInverse);
  screen.PutText("Up and Down arrows to select channel, ESC to exit Channel Monitor.", kKeysRow, 1, 0, ' ',
                 d::kNormal);
  screen.PutText("ESC", kKeysRow, 39, 0, ' ', d::kBright);
}

// Reads the work file the session edits, when there is one.
void ReadWorkFile(MonitorState& m) {
  if (m.session.work_name.empty()) return;
  std::FILE* file = platform::OpenExistingFile(kWorkSourceName, "rb");
  if (file == nullptr) return;
  std::string text;
  char buffer[4096];
  for (std::size_t n; text.size() < kLongestWorkFile && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    text.append(buffer, n);
  std::fclose(file);
  m.work = monitor::SplitWorkText(text);
  m.have_work_file = true;
}

// One pass of reads; false when the status registers could not be read.
bool ReadChannels(MonitorState& m) {
  link::LinkHandle* handle = Handle(m.session);
  std::uint16_t locations[monitor::kLocationCount];
  if (link::ReadRegisters(handle, monitor::kLocationFirst, monitor::kLocationCount, locations) == 0)
    return false;
  for (int n = 1; n <= kChannels; ++n) {
    ChannelView& c = m.channels[n - 1];
    c.status_register = monitor::StatusRegisterOf(locations, n);
    std::uint16_t words[2];
    c.read = link::ReadRegisters(handle, c.status_register, 2, words) != 0;
    if (!c.read) return false;
    c.status = words[0];
    c.line = words[1];
  }
  std::uint16_t faults[monitor::kFaultCount] = {};
  const bool have_faults =
      link::ReadRegisters(handle, monitor::kFaultFirst, monitor::kFaultCount, faults) != 0;
  for (int n = 1; n <= kChannels; ++n) {
    m.channels[n - 1].fault_code = have_faults ? faults[2 * (n - 1)] : 0;
    m.channels[n - 1].fault_line = have_faults ? faults[2 * (n - 1) + 1] : 0;
  }
  return true;
}

void DrawChannels(const MonitorState& m) {
  ui::Screen& screen = m.session.screen;
  for (int n = 1; n <= kChannels; ++n) {
    const ChannelView& c = m.channels[n - 1];
    const int row = kFirstChannelRow + n - 1;
    screen.PutTextF("%4d", row, 1, kStateColumn - 1, ' ', n == m.chosen ? d::kBright : d::kNormal, n);
    if (!c.read) {
      screen.PutText("ERROR", row, kStateColumn, 80 - kStateColumn + 1, ' ', d::kAlert);
      continue;
    }
    const bool running = (c.status & download::kRunningBit) != 0;
    screen.PutText(running ? "RUNNING" : "HALTED", row, kStateColumn, kStatusColumn - kStateColumn, ' ',
                   running ? d::kBright : d::kNormal);
    screen.PutTextF("%04X", row, kStatusColumn, kRegisterColumn - kStatusColumn, ' ', d::kNormal, c.status);
    screen.PutTextF("%4d", row, kRegisterColumn - 1, kLineColumn - kRegisterColumn + 1, ' ', d::kNormal,
                    c.status_register);
    screen.PutTextF("%5u", row, kLineColumn, kFaultColumn - kLineColumn, ' ', d::kNormal, c.line);
    screen.PutText(monitor::FaultText(c.fault_code, c.fault_line), row, kFaultColumn, 80 - kFaultColumn + 1,
                   ' ', d::kAlert);
  }
}

// The chosen channel's line in the work file.
void DrawSource(const MonitorState& m) {
  ui::Screen& screen = m.session.screen;
  const ChannelView& c = m.channels[m.chosen - 1];
  if (!m.have_work_file) {
    screen.PutText("No work file: read a source to see its lines here.", kSourceTitleRow, 1, 80, ' ',
                   d::kNormal);
    return;
  }
  screen.PutTextF("Channel %d in the work file %s.TXL", kSourceTitleRow, 1, 80, ' ', d::kNormal, m.chosen,
                  m.session.work_name.c_str());
  // A channel that stopped with a fault shows where it stopped.
  const int line = !c.read ? 0 : c.fault_code != 0 ? c.fault_line : c.line;
  const std::vector<std::string> rows = monitor::SourceRows(m.work, line, kSourceRows);
  for (int r = 0; r < kSourceRows; ++r) {
    const std::string& text = rows[static_cast<std::size_t>(r)];
    const bool marked = text.size() > 6 && text[6] == '>';
    screen.PutText(text, kFirstSourceRow + r, 1, 80, ' ', marked ? d::kBright : d::kNormal);
  }
}

// One pass: read and draw; false when the monitor must end (ESC in the
// error box).
bool Refresh(MonitorState& m) {
  int& key_pending = m.session.key_pending;
  if (ReadChannels(m)) {
    m.session.screen.PutText("", kErrorRow, kErrorColumn, kErrorWidth, ' ', d::kNormal);
    DrawChannels(m);
    DrawSource(m);
    return true;
  }
  link::LinkHandle* handle = Handle(m.session);
  if (key_pending != pending::kNone) {
    // The user gave the read up; the key waits in the queue.
    m.session.screen.PutText(link::LinkErrorText(handle), kErrorRow, kErrorColumn, kErrorWidth, ' ',
                             d::kAlert);
    return true;
  }
  for (ChannelView& c : m.channels) c.read = false;
  DrawChannels(m);
  return ui::ErrorBox(m.session.screen, link::LinkErrorText(handle)) != 0;
}

// The rest of a pass: Up and Down choose the channel (shown by the next
// pass), ESC ends the monitor (false).
bool TakeKeys(MonitorState& m, std::chrono::steady_clock::time_point until) {
  for (;;) {
    const int key = m.session.screen.PollKey();
    if (key == k::kEsc) return false;
    if (key == k::kUp) m.chosen = std::max(m.chosen - 1, 1);
    if (key == k::kDown) m.chosen = std::min(m.chosen + 1, kChannels);
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    if (key == 0)
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kKeyPoll, until - now));
  }
}

}  // namespace

void ChannelMonitor(Session& session) {
  ui::Screen& screen = session.screen;
  screen.ClearScreenFrom(kHeaderRow, 1);
  DrawFixedTexts(screen);
  if (Handle(session) != nullptr) link::SetIdleCallback(Handle(session), LinkBusy, &session);
  IdentifyModule(session, "");
  MonitorState m{session};
  m.chosen = std::clamp(session.channel, 1, kChannels);
  ReadWorkFile(m);
  for (;;) {
    const auto pass_end = std::chrono::steady_clock::now() + kPass;
    session.key_pending = pending::kNone;
    if (!Refresh(m) || !TakeKeys(m, pass_end)) break;
  }
  session.key_pending = pending::kNone;
  screen.ClearScreenFrom(kHeaderRow, 1);
}

}  // namespace txl::utility
