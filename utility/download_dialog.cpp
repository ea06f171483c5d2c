// The download of txlsw: the work file's object or one picked from the disk
// goes into the module channel chosen in the download form, through the
// register sequence the loader uses too, with the progress in the window
// and the questions and failures in boxes.
#include <cstdint>
#include <cstdio>
#include <string>

#include "download/download.h"
#include "download/object_file.h"
#include "ui/box.h"
#include "ui/form.h"
#include "ui/picker.h"
#include "ui/screen.h"
#include "utility/functions.h"
#include "utility/module_link.h"
#include "utility/session.h"

namespace txl::utility {

namespace {

constexpr int kLeft = 20;
constexpr int kRight = 60;
constexpr int kBottom = 18;
constexpr int kTextColumn = 22;
constexpr int kProgressRow = 16;

void Line(int row, const std::string& text, std::uint32_t code = ui::display::kNormal) {
  ui::PutText(text, row, kTextColumn, kRight - 1 - kTextColumn, ' ', code);
}

std::string Format(const char* format, int a, int b = 0) {
  char text[80];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

class WindowFrontEnd final : public download::DownloadFrontEnd {
 public:
  bool flexible_status_missing(int requested, int status_register) override {
    return requested == status_register ||
           ui::Confirm("Module not equipped with flexible status registers. Continue?");
  }
  void status_location(int status_register) override {
    Line(14, Format("Status register is at %d", status_register));
    Line(15, Format("Line number register is at %d", status_register + 1));
  }
  void sending(int first, int last) override {
    ui::PutText(first == last ? Format("Sending %4d", first) : Format("Sending %4d..%4d", first, last),
                kProgressRow, kTextColumn, 20, ' ', ui::display::kNormal);
  }
  bool continue_in_channel(int next_channel) override {
    return ui::Confirm(Format("Program full. Continue in channel %d?", next_channel).c_str());
  }
  void continuing(int channel) override { Line(17, Format("Continuing on channel %d", channel)); }
  void transmitted(int words) override { Line(kProgressRow, Format("%d words transmitted.", words)); }
  void starting(int channel) override {
    Line(kProgressRow, Format("Starting program on channel %d", channel), ui::display::kBright);
  }
  void autostart_missing() override { ui::ErrorBox("WARNING: Module not equipped for Auto Start."); }
  void halt_failed(int channel, const std::string& reason) override {
    ui::ErrorBoxF("Can't halt channel %d. %s", channel, reason.c_str());
  }
  void write_failed(const std::string& reason) override { ui::ErrorBox(reason.c_str()); }
  void too_long() override { ui::ErrorBox("Program code too long.  Load aborted."); }
};

// The values of the download form, and the status field the channel's
// validator redraws.
struct DownloadForm {
  std::uint16_t channel;
  std::uint16_t status;
  const ui::Field* status_field;
};

// A changed channel moves the status register to the channel's own
// (2 x channel), which the form then shows.
int CheckChannel(void* value, int, const ui::Field& field) {
  auto& form = *static_cast<DownloadForm*>(field.context);
  const std::uint16_t channel = *static_cast<std::uint16_t*>(value);
  if (channel < 1 || channel > download::kChannels) {
    ui::ErrorBoxF("Invalid channel %d. Must be 1..4.", channel);
    return 0;
  }
  if (channel != form.channel) {
    form.channel = channel;
    form.status = static_cast<std::uint16_t>(2 * channel);
    ui::ShowField(*form.status_field, ui::field::kShowValue);
  }
  return 1;
}

int CheckStatusRegister(void* value, int, const ui::Field&) {
  const std::uint16_t status = *static_cast<std::uint16_t*>(value);
  if (status < 2 || status > 2047) {
    ui::ErrorBox("Status window must be 2 through 2047");
    return 0;
  }
  return 1;
}

// The download form; false when the user left it with ESC.  The values
// stay in the session for the next download.
bool AskSettings(Session& session) {
  static constexpr const char* kAutoStart[] = {"NO ", "YES", nullptr};
  static constexpr char kKeys[] = {'\r', '\033', static_cast<char>(ui::key::kUp),
                                   static_cast<char>(ui::key::kDown), '\0'};
  ui::PutText("Module Channel", 11, 23, 0, ' ', ui::display::kNormal);
  ui::PutText("Status register", 12, 22, 0, ' ', ui::display::kNormal);
  ui::PutText("Auto Start", 13, 27, 0, ' ', ui::display::kNormal);
  std::uint16_t channel = static_cast<std::uint16_t>(session.channel);
  std::uint16_t auto_start = session.auto_start ? 1 : 0;
  DownloadForm form{channel, static_cast<std::uint16_t>(session.status_register), nullptr};
  constexpr std::uint32_t kFlags = ui::field::kReplace | ui::display::kBright;
  const ui::Field fields[] = {
      {11, 38, 1, ui::type::kUnsigned16, &channel, nullptr, CheckChannel, kFlags, &form},
      {12, 38, 4, ui::type::kUnsigned16, &form.status, nullptr, CheckStatusRegister, kFlags},
      {13, 38, 3, ui::type::kChoice, &auto_start, kAutoStart, nullptr, ui::display::kBright},
  };
  form.status_field = &fields[1];
  constexpr int kLast = 2;
  ui::ShowFields(fields, 0, kLast, 0);
  int start = 0;
  for (;;) {
    const int key = ui::AcceptForm(fields, 0, kLast, start, kKeys, ui::field::kShowValue);
    session.channel = form.channel;
    session.status_register = form.status;
    session.auto_start = auto_start == 1;
    if (key == ui::key::kEnter) return true;
    if (key == ui::key::kEsc) return false;
    start = key == ui::key::kDown ? 0 : kLast;
  }
}

// A finished download's last lines stay in the window until a key.
void HoldResult() {
  static constexpr char kPrompt[] = " Press any key ";
  constexpr int kLength = static_cast<int>(sizeof kPrompt) - 1;
  ui::PutText(kPrompt, kBottom, (kLeft + kRight - kLength + 1) / 2, 0, ' ', ui::display::kInverse);
  ui::GetKey();
}

// Everything after the file is open and the window is up.
void Download(Session& session, std::FILE* file) {
  download::ObjectFile object(file);
  if (!AskSettings(session)) return;
  download::DownloadSettings settings;
  settings.channel = session.channel;
  settings.status_register = session.status_register;
  settings.autostart = session.auto_start;
  download::LinkRegisters module(session.module_link->handle);
  WindowFrontEnd front_end;
  if (download::run_download(module, object, settings, front_end) == download::DownloadResult::kDone) {
    HoldResult();
  }
}

}  // namespace

void DownloadObject(Session& session, const std::string& object_name) {
  if (!session.compiled) {
    ui::ErrorBox("Not compiled, can't download.");
    return;
  }
  if (session.error_count != 0) {
    ui::ErrorBox("Unresolved compiler errors, can't download.");
    return;
  }
  if (session.module_link == nullptr) return;
  std::FILE* file = download::open_binary_file(object_name);
  if (file == nullptr) {
    ui::ErrorBoxF("Can't open object file \"%s\"", object_name.c_str());
    return;
  }
  ui::Window* window = ui::OpenWindow(10, kLeft, kBottom, kRight, "DOWNLOAD WORK FILE");
  Download(session, file);
  ui::CloseWindow(window);
}

void DownloadDiskFile(Session& session) {
  if (session.module_link == nullptr) return;
  ui::Window* window = ui::OpenWindow(9, kLeft, 13, kRight, "DOWNLOAD DISK FILE");
  ui::PutText("File to load:", 10, kTextColumn, 0, ' ', ui::display::kNormal);
  std::string picked;
  std::string name;
  std::FILE* file = nullptr;
  while (file == nullptr) {
    if (!ui::PickFile(10, 36, "*.TXC", picked, true)) {
      ui::CloseWindow(window);
      return;
    }
    name = picked + ".TXC";
    file = download::open_binary_file(name);
    if (file == nullptr) ui::ErrorBoxF("Can't open file \"%s\" for read.", name.c_str());
  }
  ui::CloseWindow(window);
  window = ui::OpenWindow(9, kLeft, kBottom, kRight, "DOWNLOAD DISK FILE");
  ui::PutText("File to load:", 10, kTextColumn, 0, ' ', ui::display::kNormal);
  ui::PutText(name, 10, 36, 0, ' ', ui::display::kBright);
  Download(session, file);
  ui::CloseWindow(window);
}

}  // namespace txl::utility
