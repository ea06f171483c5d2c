// txlui_demo: a small program that shows the toolkit at work (a menu, a
// form of several field types, message boxes, the file picker, raw keys
// and print screen), and that the end-to-end test drives inside tmux.
#include <cstdio>
#include <string>

#include "ui/box.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/picker.h"
#include "ui/screen.h"

namespace {

using namespace txl::ui;

const char* const kMenu[] = {"Form",  "Edit the form", nullptr,       "Pick",  "Pick a file", nullptr,
                             "Boxes", "Error box",     "Confirm box", nullptr, "Keys",        "Raw keys",
                             nullptr, "Quit",          nullptr,       nullptr};

const Label kLabels[] = {{1, 32, "TXL TOOLKIT DEMO", display::kBright},
                         {25, 1, "F1 prints the screen.  Letters choose from the menu.", display::kNormal},
                         {0, 0, nullptr, 0}};

void ShowResult(Screen& screen, const std::string& text) {
  screen.PutText(text, 20, 1, 80, ' ', display::kBright);
}

// The form's values, kept from one visit to the next.
struct FormValues {
  char name[13] = "";
  std::uint16_t count = 0;
  std::uint32_t price = 0;
  std::uint16_t state = 1;
  std::uint32_t time = 0;
  std::uint16_t enabled = 0;
  NumberList registers{};
};

void EditForm(Screen& screen, FormValues& v) {
  static constexpr const char* kYesNo[] = {"YES", "NO", nullptr};
  const Label labels[] = {{7, 12, "Name", 0},       {8, 12, "Count", 0}, {9, 12, "Price", 0},
                          {10, 12, "State", 0},     {11, 12, "Time", 0}, {12, 12, "Enabled", 0},
                          {13, 12, "Registers", 0}, {0, 0, nullptr, 0}};
  const Field fields[] = {
      {7, 24, 12, type::kText, v.name, nullptr, nullptr, 0},
      {8, 24, 5, type::kUnsigned16, &v.count, nullptr, nullptr, 0},
      {9, 24, 9, type::kHundredths, &v.price, nullptr, nullptr, 0},
      {10, 24, 2, type::kState, &v.state, nullptr, nullptr, 0},
      {11, 24, 8, type::kTimeOfDay, &v.time, nullptr, nullptr, 0},
      {12, 24, 3, type::kChoice, &v.enabled, kYesNo, nullptr, 0},
      {13, 24, 31, type::kNumberList, &v.registers, nullptr, nullptr, 0},
  };
  Window* window = screen.OpenWindow(6, 10, 14, 58, "FORM");
  screen.ShowLabels(labels);
  ShowFields(screen, fields, 0, 6, 0);
  const int key_code = AcceptForm(screen, fields, 0, 6, 0, "\r\033", field::kShowValue | field::kReplace);
  screen.CloseWindow(window);
  if (key_code == key::kEsc) {
    ShowResult(screen, "Form abandoned");
    return;
  }
  std::string shown[7];
  for (int i = 1; i < 7; ++i) FormatField(shown[i], fields[i].value, fields[i].type, fields[i].width);
  ShowResult(screen, "Form: " + std::string(v.name) + "|" + shown[1] + "|" + shown[2] + "|" + shown[3] + "|" +
                         shown[4] + "|" + kYesNo[v.enabled % 2] + "|" + shown[6]);
}

void PickAFile(Screen& screen) {
  screen.PutText("File name", 6, 10, 0, ' ', display::kNormal);
  std::string result;
  if (PickFile(screen, 6, 20, "*.TXL", result, true) != 0) {
    ShowResult(screen, "Picked: " + result);
  } else {
    ShowResult(screen, "No file picked");
  }
  screen.ClearRowFrom(6, 1);
}

void ShowRawKeys(Screen& screen) {
  ShowResult(screen, "Raw keys: ESC ends");
  screen.SetSignalKeysAsCharacters(true);
  txl::platform::RawKey raw;
  while (screen.ReadRawKey(raw, -1) && !(raw.code == 27 && raw.second == 0))
    screen.PutTextF("Raw: %02X %02X", 21, 1, 20, ' ', display::kBright, raw.code, raw.second);
  screen.SetSignalKeysAsCharacters(false);
  ShowResult(screen, "Raw keys done");
}

}  // namespace

int main() {
  Screen screen;
  screen.InitScreen();
  screen.AddHotKey(key::kF1, PrintScreen);
  screen.ShowLabels(kLabels);
  FormValues form;
  int choice = 101;
  for (;;) {
    choice = RunMenu(screen, kMenu, 4, choice);
    switch (choice) {
      case 101:
        EditForm(screen, form);
        break;
      case 201:
        PickAFile(screen);
        break;
      case 301:
        ShowResult(screen, "ErrorBox returned " + std::to_string(ErrorBox(screen, "A demonstration error")));
        break;
      case 302:
        ShowResult(screen, "Confirm returned " + std::to_string(Confirm(screen, "Do you agree?")));
        break;
      case 401:
        ShowRawKeys(screen);
        break;
      case 0:
        choice = 101;
        break;
      default:
        break;
    }
    if (choice == 500) break;
  }
  screen.RestoreScreen();
  std::puts("Demo finished.");
  return 0;
}
