// ERROR, alert and CONFIRM boxes.
#include "ui/box.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "ui/screen.h"

namespace txl::ui {
namespace {

// The longest message that fits a box ending at column 79.
constexpr int kLongestMessage = 74;

// Shows the ERROR window and waits for F10 or ESC (and LF with `lf_closes`).
int RunErrorWindow(Screen& screen, const char* message, bool lf_closes) {
  const std::string_view text(message, std::min<std::size_t>(std::strlen(message), kLongestMessage));
  const int length = static_cast<int>(text.size());
  Window* window = screen.OpenWindow(22, 75 - length, 24, 79, "ERROR");
  screen.PutText(text, 23, 77 - length, 0, ' ', display::kAlert);
  int result;
  for (;;) {
    screen.Beep();
    const int key_code = screen.GetKey();
    if (key_code == key::kF10) {
      result = 1;
      break;
    }
    if (key_code == key::kEsc || (lf_closes && key_code == key::kLineFeed)) {
      result = 0;
      break;
    }
  }
  screen.CloseWindow(window);
  return result;
}

}  // namespace

void SetTrapErrors(Screen& screen, bool on) { screen.Errors().trap_errors = on; }
bool TrapErrors(Screen& screen) { return screen.Errors().trap_errors; }
void SetErrorLineSource(Screen& screen, ErrorLineSource source, const void* context) {
  screen.Errors().line_source = source;
  screen.Errors().line_context = context;
}

int ErrorBox(Screen& screen, const char* message) {
  if (const ErrorSettings& e = screen.Errors(); !e.trap_errors) {
    const char* line = e.line_source != nullptr ? e.line_source(e.line_context) : nullptr;
    screen.PutText(line != nullptr ? line : message, screen.MessageRow(), 40, 40, ' ', display::kAlert);
    return 1;
  }
  return RunErrorWindow(screen, message, false);
}

int ErrorBoxF(Screen& screen, const char* format, ...) {
  char text[136];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return ErrorBox(screen, text);
}

int AlertBox(Screen& screen, const char* message) { return RunErrorWindow(screen, message, true); }

int Confirm(Screen& screen, const char* question) {
  const std::string_view text(question, std::min<std::size_t>(std::strlen(question), kLongestMessage));
  const int length = static_cast<int>(text.size());
  Window* window = screen.OpenWindow(22, 1, 24, length + 5, "CONFIRM");
  screen.PutText(text, 23, 3, length + 2, ' ', display::kCentre);
  int answer;
  for (;;) {
    const int key_code = screen.GetKey();
    if (key_code == 'Y' || key_code == 'y' || key_code == 'S' || key_code == 's' || key_code == key::kEnter) {
      answer = 1;
      break;
    }
    if (key_code == 'N' || key_code == 'n' || key_code == key::kEsc) {
      answer = 0;
      break;
    }
    screen.Beep();
  }
  screen.CloseWindow(window);
  return answer;
}

}  // namespace txl::ui
