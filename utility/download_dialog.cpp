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

void Line(ui::Screen& screen, int row, const std::string& text, std::uint32_t code = ui::display::kNormal) {
  screen.PutText(text, row, kTextColumn, kRight - 1 - kTextColumn, ' ', code);
}

std::string Format(const char* format, int a, int b = 0) {
  char text[80];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

class WindowFrontEnd final : public download::DownloadFrontEnd {
 public:
  explicit WindowFrontEnd(ui::Screen& screen) : screen_(screen) {}

  bool flexible_status_missing(int requested, int status_register) override {
    return requested == status_register ||
           ui::Confirm(screen_, "Module not equipped with flexible status registers. Continue?");
  }
  void status_location(int status_register) override {
    Line(screen_, 14, Format("Status register is at %d", status_register));
    Line(screen_, 15, Format("Line number register is at %d", status_register + 1));
  }
  void sending(int first, int last) override {
    screen_.PutText(first == last ? Format("Sending %4d", first) : Format("Sending %4d..%4d", first, last),
                    kProgressRow, kTextColumn, 20, ' ', ui::display::kNormal);
  }
  bool continue_in_channel(int next_channel) override {
    return ui::Confirm(screen_, Format("Program full. Continue in channel %d?", next_channel).c_str());
  }
  void continuing(int channel) override { Line(screen_, 17, Format("Continuing on channel %d", channel)); }
  void transmitted(int words) override {
    Line(screen_, kProgressRow, Format("%d words transmitted.", words));
  }
  void starting(int channel) override {
    Line(screen_, kProgressRow, Format("Starting program on channel %d", channel), ui::display::kBright);
  }
  void autostart_missing() override { ui::ErrorBox(screen_, "WARNING: Module not equipped for Auto Start."); }
  void halt_failed(int channel, const std::string& reason) override {
    ui::ErrorBoxF(screen_, "Can't halt channel %d. %s", channel, reason.c_str());
  }
  void write_failed(const std::string& reason) override { ui::ErrorBox(screen_, reason.c_str()); }
  void too_long() override { ui::ErrorBox(screen_, "Program code too long.  Load aborted."); }
  void checking(int first, int last) override {
    screen_.PutText(first == last ? Format("Checking %4d", first) : Format("Checking %4d..%4d", first, last),
                    kProgressRow, kTextColumn, 20, ' ', ui::display::kNormal);
  }
  void verify_failed(const std::string& reason) override { ui::ErrorBox(screen_, reason.c_str()); }

 private:
  ui::Screen& screen_;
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
int CheckChannel(ui::Screen& screen, void* value, int, const ui::Field& field) {
  auto& form = *static_cast<DownloadForm*>(field.context);
  const std::uint16_t channel = *static_cast<std::uint16_t*>(value);
  if (channel < 1 || channel > download::kChannels) {
    ui::ErrorBoxF(screen, "Invalid channel %d. Must be 1..4.", channel);
    return 0;
  }
  if (channel != form.channel) {
    form.channel = channel;
    form.status = static_cast<std::uint16_t>(module_map::default_status_register(channel));
    ui::ShowField(screen, *form.status_field, ui::field::kShowValue);
  }
  return 1;
}

int CheckStatusRegister(ui::Screen& screen, void* value, int, const ui::Field&) {
  const std::uint16_t status = *static_cast<std::uint16_t*>(value);
  if (status < module_map::kStatusFirst || status > module_map::kStatusLast) {
    ui::ErrorBox(screen, "Status window must be 2 through 2047");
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
  session.screen.PutText("Module Channel", 11, 23, 0, ' ', ui::display::kNormal);
  session.screen.PutText("Status register", 12, 22, 0, ' ', ui::display::kNormal);
  session.screen.PutText("Auto Start", 13, 27, 0, ' ', ui::display::kNormal);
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
  ui::ShowFields(session.screen, fields, 0, kLast, 0);
  int start = 0;
  for (;;) {
    const int key = ui::AcceptForm(session.screen, fields, 0, kLast, start, kKeys, ui::field::kShowValue);
    session.channel = form.channel;
    session.status_register = form.status;
    session.auto_start = auto_start == 1;
    if (key == ui::key::kEnter) return true;
    if (key == ui::key::kEsc) return false;
    start = key == ui::key::kDown ? 0 : kLast;
  }
}

// A finished download's last lines stay in the window until a key.
void HoldResult(ui::Screen& screen) {
  static constexpr char kPrompt[] = " Press any key ";
  constexpr int kLength = static_cast<int>(sizeof kPrompt) - 1;
  screen.PutText(kPrompt, kBottom, (kLeft + kRight - kLength + 1) / 2, 0, ' ', ui::display::kInverse);
  screen.GetKey();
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
  WindowFrontEnd front_end(session.screen);
  if (download::run_download(module, object, settings, front_end) == download::DownloadResult::kDone) {
    HoldResult(session.screen);
  }
}

}  // namespace

void DownloadObject(Session& session, const std::string& object_name) {
  if (!session.compiled) {
    ui::ErrorBox(session.screen, "Not compiled, can't download.");
    return;
  }
  if (session.error_count != 0) {
    ui::ErrorBox(session.screen, "Unresolved compiler errors, can't download.");
    return;
  }
  if (session.module_link == nullptr) return;
  std::FILE* file = download::open_binary_file(object_name);
  if (file == nullptr) {
    ui::ErrorBoxF(session.screen, "Can't open object file \"%s\"", object_name.c_str());
    return;
  }
  if (!download::is_compiled_object(file)) {
    std::fclose(file);
    ui::ErrorBoxF(session.screen, "%s is not a compiled object", object_name.c_str());
    return;
  }
  ui::Window* window = session.screen.OpenWindow(10, kLeft, kBottom, kRight, "DOWNLOAD WORK FILE");
  Download(session, file);
  session.screen.CloseWindow(window);
}

void DownloadDiskFile(Session& session) {
  if (session.module_link == nullptr) return;
  ui::Window* window = session.screen.OpenWindow(9, kLeft, 13, kRight, "DOWNLOAD DISK FILE");
  session.screen.PutText("File to load:", 10, kTextColumn, 0, ' ', ui::display::kNormal);
  std::string picked;
  std::string name;
  std::FILE* file = nullptr;
  while (file == nullptr) {
    if (!ui::PickFile(session.screen, 10, 36, "*.TXC", picked, true)) {
      session.screen.CloseWindow(window);
      return;
    }
    name = picked + ".TXC";
    file = download::open_binary_file(name);
    if (file == nullptr) {
      ui::ErrorBoxF(session.screen, "Can't open file \"%s\" for read.", name.c_str());
    } else if (!download::is_compiled_object(file)) {
      std::fclose(file);
      file = nullptr;
      ui::ErrorBoxF(session.screen, "%s is not a compiled object", name.c_str());
    }
  }
  session.screen.CloseWindow(window);
  window = session.screen.OpenWindow(9, kLeft, kBottom, kRight, "DOWNLOAD DISK FILE");
  session.screen.PutText("File to load:", 10, kTextColumn, 0, ' ', ui::display::kNormal);
  session.screen.PutText(name, 10, 36, 0, ' ', ui::display::kBright);
  Download(session, file);
  session.screen.CloseWindow(window);
}

}  // namespace txl::utility
