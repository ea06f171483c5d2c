// The three small setup dialogs.  Each is a form of fields that point into
// the setup record (form.h); AcceptForm is run again from the field the
// key that ended it asks for until the dialog is accepted or abandoned.
#include "utility/setup_dialogs.h"

#include <cstdint>
#include <cstring>

#include "ui/box.h"
#include "ui/form.h"
#include "ui/screen.h"
#include "utility/choices.h"
#include "utility/functions.h"
#include "utility/session.h"

namespace txl::utility {

namespace {

constexpr const char* kPriority[] = {"Non-Priority", "Priority", nullptr};

constexpr std::uint32_t kValueFlags = ui::display::kBright;
constexpr char kTerminalKeys[] = {'\r', '\033', static_cast<char>(ui::key::kF1), '\0'};

void ShowLabelColumn(const char* const* labels, int first_row, int column) {
  for (int i = 0; labels[i] != nullptr; ++i) {
    ui::PutText(labels[i], first_row + i, column, 0, ' ', ui::display::kNormal);
  }
}

// The abandon step shared by the dialogs.
void RestoreOnEscape(const SetupRecord& copy, bool always_tell) {
  if (!(session.setup == copy) || always_tell) ui::ErrorBox("Edit aborted by ESC. Modifications lost.");
  session.setup = copy;
}

std::int16_t Signed(const void* value) {
  std::uint16_t raw;
  std::memcpy(&raw, value, sizeof raw);
  return static_cast<std::int16_t>(raw);
}

void Store(void* value, std::uint16_t corrected) { std::memcpy(value, &corrected, sizeof corrected); }

// The viewer's validators refuse a value out of range and store the
// nearest allowed one, so the field is edited again showing it.
struct Range {
  std::int16_t low;
  std::int16_t high;
  const char* below;
  const char* above;
};

int CheckRange(void* value, const Range& range) {
  const std::int16_t v = Signed(value);
  if (v < range.low || v > range.high) {
    ui::ErrorBox(v < range.low ? range.below : range.above);
    Store(value, static_cast<std::uint16_t>(v < range.low ? range.low : range.high));
    return 0;
  }
  return 1;
}

int CheckScreenSize(void* value, int, const ui::Field&) {
  return CheckRange(value,
                    {1, 20, "Register Viewer size must be >= 1", "Register Viewer size must be <= 20"});
}

int CheckStartRegister(void* value, int, const ui::Field&) {
  return CheckRange(value,
                    {1, 8192, "Register Viewer start must be >= 1", "Register Viewer start must be <= 8192"});
}

}  // namespace

void ConfigureTerminal(bool offer_save) {
  ui::Window* window = ui::OpenWindow(6, 28, 12, 54, "CONFIGURE TERMINAL EMULATOR");
  static constexpr const char* kLabels[] = {"           Port", "      Baud rate", "      Data bits",
                                            "      Stop bits", "         Parity", nullptr};
  ShowLabelColumn(kLabels, 7, 30);
  SetupRecord& s = session.setup;
  const ui::Field fields[] = {
      {7, 46, 5, ui::type::kChoice, &s.terminal_port, PortNames(), nullptr, kValueFlags},
      {8, 46, 5, ui::type::kChoice, &s.terminal_baud, kBaudTexts, nullptr, kValueFlags},
      {9, 46, 1, ui::type::kChoice, &s.terminal_data_bits, kDataBits, nullptr, kValueFlags},
      {10, 46, 1, ui::type::kChoice, &s.terminal_stop_bits, kStopBits, nullptr, kValueFlags},
      {11, 46, 4, ui::type::kChoice, &s.terminal_parity, kParity, nullptr, kValueFlags},
  };
  constexpr int kLast = 4;
  ui::ShowFields(fields, 0, kLast, 0);
  const SetupRecord copy = session.setup;
  int start = 0;
  for (;;) {
    int key = ui::AcceptForm(fields, 0, kLast, start, kTerminalKeys, ui::field::kShowValue);
    if (key == ui::key::kDown) {
      start = 0;
    } else if (key == ui::key::kUp) {
      start = kLast;
    } else if (key == ui::key::kEnter) {
      if (offer_save && !(session.setup == copy)) SaveSetup();
      break;
    } else if (key == ui::key::kEsc) {
      RestoreOnEscape(copy, false);
      break;
    }
    // F1 starts again where the form last started.
  }
  ui::CloseWindow(window);
}

void ConfigureViewer(bool offer_save) {
  ui::Window* window = ui::OpenWindow(6, 28, 12, 61, "CONFIGURE REGISTER VIEWER");
  static constexpr const char* kLabels[] = {"         Priority", " Status Registers", "      Screen Size",
                                            "Starting Register", "  Identify Module", nullptr};
  ShowLabelColumn(kLabels, 7, 30);
  SetupRecord& s = session.setup;
  const ui::Field fields[] = {
      {7, 48, 12, ui::type::kChoice, &s.viewer_priority, kPriority, nullptr, kValueFlags},
      {8, 48, 3, ui::type::kChoice, &s.viewer_status_registers, kYesNo, nullptr, kValueFlags},
      {9, 48, 2, ui::type::kUnsigned16, &s.viewer_rows, nullptr, CheckScreenSize, kValueFlags},
      {10, 48, 4, ui::type::kUnsigned16, &s.viewer_start, nullptr, CheckStartRegister, kValueFlags},
      {11, 48, 3, ui::type::kChoice, &s.viewer_identify, kYesNo, nullptr, kValueFlags},
  };
  constexpr int kLast = 4;
  ui::ShowFields(fields, 0, kLast, 0);
  const SetupRecord copy = session.setup;
  int start = 0;
  int key;
  do {
    key =
        ui::AcceptForm(fields, 0, kLast, start, kSetupFormKeys, ui::field::kShowValue | ui::field::kReplace);
    start = kLast;  // only Up on the first field comes round again
  } while (key == ui::key::kUp);
  if (key == ui::key::kEsc) {
    RestoreOnEscape(copy, false);
  } else if (offer_save) {
    SaveSetup();
  }
  ui::CloseWindow(window);
}

void ConfigureEditor() {
  ui::Window* window = ui::OpenWindow(7, 20, 10, 63, "CONFIGURE EDITOR PATH");
  const SetupRecord copy = session.setup;
  ui::PutText("Text Editor Path", 8, 22, 0, ' ', ui::display::kNormal);
  int key = ui::EditString(
      session.setup.editor_path, 9, 22, 40, '_', "A-Z0-9\\.$_", "\r\033",
      ui::field::kShowValue | ui::field::kReplace | ui::field::kUpperCase | ui::display::kBright);
  if (key == ui::key::kEsc) {
    RestoreOnEscape(copy, true);
  } else {
    SaveSetup();
  }
  ui::CloseWindow(window);
}

}  // namespace txl::utility
