// The three small setup dialogs.  Each is a form of fields that point into
// the setup record (form.h); AcceptForm is run again from the field the
// key that ended it asks for until the dialog is accepted or abandoned.
#include "utility/setup_dialogs.h"

#include <cstdint>
#include <cstring>
#include <span>

#include "common/module_map.h"
#include "ui/box.h"
#include "ui/form.h"
#include "ui/screen.h"
#include "utility/choices.h"
#include "utility/session.h"

namespace txl::utility {

namespace {

constexpr const char* kPriority[] = {"Non-Priority", "Priority", nullptr};

constexpr std::uint32_t kValueFlags = ui::display::kBright;
constexpr char kTerminalKeys[] = {'\r', '\033', static_cast<char>(ui::key::kF1), '\0'};

// The abandon step shared by the dialogs.
void RestoreOnEscape(Session& session, const SetupRecord& copy, bool always_tell) {
  if (!(session.setup == copy) || always_tell)
    ui::ErrorBox(session.screen, "Edit aborted by ESC. Modifications lost.");
  session.setup = copy;
}

// A five-field setup dialog: its window, the labels of its fields,
// right-aligned in one column from the first field's row, and how AcceptForm
// runs over the fields.
struct FormDialog {
  int top, left, bottom, right;
  const char* title;
  const char* const* labels;  // null-terminated
  int label_column;
  const char* keys;  // the terminators
  std::uint32_t flags;
};

// When a dialog left by any key but ESC offers the record to SaveSetup.
enum class Offer { kNever, kWhenChanged, kAlways };

// Opens the dialog and shows its labels and values, then runs the form:
// AcceptForm again from the field `restart` gives for the key that ended it
// (and the field it started from), until it gives none (-1).  ESC then
// restores the record; another ending offers it as `offer` says.
template <class Restart>
void RunFormDialog(Session& session, const FormDialog& d, std::span<const ui::Field> fields, Restart restart,
                   Offer offer) {
  const SetupRecord copy = session.setup;
  ui::Window* window = session.screen.OpenWindow(d.top, d.left, d.bottom, d.right, d.title);
  for (int i = 0; d.labels[i] != nullptr; ++i) {
    session.screen.PutText(d.labels[i], fields[0].row + i, d.label_column, 0, ' ', ui::display::kNormal);
  }
  const int last = static_cast<int>(fields.size()) - 1;
  ui::ShowFields(session.screen, fields.data(), 0, last, 0);
  int start = 0;
  int key;
  do {
    key = ui::AcceptForm(session.screen, fields.data(), 0, last, start, d.keys, d.flags);
  } while ((start = restart(key, start, last)) >= 0);
  if (key == ui::key::kEsc) {
    RestoreOnEscape(session, copy, false);
  } else if (offer == Offer::kAlways || (offer == Offer::kWhenChanged && !(session.setup == copy))) {
    SaveSetup(session);
  }
  session.screen.CloseWindow(window);
}

// A choice field of a setup dialog.
ui::Field Choice(std::int16_t row, std::int16_t column, std::int16_t width, std::uint16_t* value,
                 const char* const* choices) {
  return {row, column, width, ui::type::kChoice, value, choices, nullptr, kValueFlags};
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

int CheckRange(ui::Screen& screen, void* value, const Range& range) {
  const std::int16_t v = Signed(value);
  if (v < range.low || v > range.high) {
    ui::ErrorBox(screen, v < range.low ? range.below : range.above);
    Store(value, static_cast<std::uint16_t>(v < range.low ? range.low : range.high));
    return 0;
  }
  return 1;
}

int CheckScreenSize(ui::Screen& screen, void* value, int, const ui::Field&) {
  return CheckRange(screen, value,
                    {1, 20, "Register Viewer size must be >= 1", "Register Viewer size must be <= 20"});
}

int CheckStartRegister(ui::Screen& screen, void* value, int, const ui::Field&) {
  return CheckRange(screen, value,
                    {1, module_map::kModuleRegisters, "Register Viewer start must be >= 1",
                     "Register Viewer start must be <= 8192"});
}

}  // namespace

void ConfigureTerminal(Session& session, bool offer_save) {
  static constexpr const char* kLabels[] = {"           Port", "      Baud rate", "      Data bits",
                                            "      Stop bits", "         Parity", nullptr};
  SetupRecord& s = session.setup;
  const ui::Field fields[] = {
      Choice(7, 46, 5, &s.terminal_port, session.ports.Names()),
      Choice(8, 46, 5, &s.terminal_baud, kBaudTexts),
      Choice(9, 46, 1, &s.terminal_data_bits, kDataBits),
      Choice(10, 46, 1, &s.terminal_stop_bits, kStopBits),
      Choice(11, 46, 4, &s.terminal_parity, kParity),
  };
  RunFormDialog(
      session,
      {6, 28, 12, 54, "CONFIGURE TERMINAL EMULATOR", kLabels, 30, kTerminalKeys, ui::field::kShowValue},
      fields,
      [](int key, int start, int last) {
        if (key == ui::key::kEnter || key == ui::key::kEsc) return -1;
        if (key == ui::key::kDown) return 0;
        return key == ui::key::kUp ? last : start;  // F1 starts again where the form last started
      },
      offer_save ? Offer::kWhenChanged : Offer::kNever);
}

void ConfigureViewer(Session& session, bool offer_save) {
  static constexpr const char* kLabels[] = {"         Priority", " Status Registers", "      Screen Size",
                                            "Starting Register", "  Identify Module", nullptr};
  SetupRecord& s = session.setup;
  const ui::Field fields[] = {
      Choice(7, 48, 12, &s.viewer_priority, kPriority),
      Choice(8, 48, 3, &s.viewer_status_registers, kYesNo),
      {9, 48, 2, ui::type::kUnsigned16, &s.viewer_rows, nullptr, CheckScreenSize, kValueFlags},
      {10, 48, 4, ui::type::kUnsigned16, &s.viewer_start, nullptr, CheckStartRegister, kValueFlags},
      Choice(11, 48, 3, &s.viewer_identify, kYesNo),
  };
  RunFormDialog(
      session,
      {6, 28, 12, 61, "CONFIGURE REGISTER VIEWER", kLabels, 30, kSetupFormKeys,
       ui::field::kShowValue | ui::field::kReplace},
      fields,
      // Only Up on the first field comes round again.
      [](int key, int, int last) { return key == ui::key::kUp ? last : -1; },
      offer_save ? Offer::kAlways : Offer::kNever);
}

void ConfigureEditor(Session& session) {
  ui::Window* window = session.screen.OpenWindow(7, 20, 10, 63, "CONFIGURE EDITOR PATH");
  const SetupRecord copy = session.setup;
  session.screen.PutText("Text Editor Path", 8, 22, 0, ' ', ui::display::kNormal);
  int key = ui::EditString(
      session.screen, session.setup.editor_path, 9, 22, 40, '_', "A-Z0-9\\.$_", "\r\033",
      ui::field::kShowValue | ui::field::kReplace | ui::field::kUpperCase | ui::display::kBright);
  if (key == ui::key::kEsc) {
    RestoreOnEscape(session, copy, true);
  } else {
    SaveSetup(session);
  }
  session.screen.CloseWindow(window);
}

}  // namespace txl::utility
