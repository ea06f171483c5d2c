// Bytes the toolkit sends to the terminal: a full 80 x 25 screen of text
// drawn again with one cell changed, drawn again unchanged, and repainted
// whole.  The terminal back end writes to /dev/null and counts.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/console_terminal.h"
#include "ui/screen.h"

namespace {

std::string RowText(int row, char changed_at_40) {
  std::string text;
  for (int c = 0; c < 80; ++c) text += static_cast<char>('A' + (row + c) % 26);
  if (changed_at_40 != 0) text[39] = changed_at_40;
  return text;
}

void DrawScreen(txl::ui::Screen& screen, int changed_row, char changed) {
  for (int row = 1; row <= 25; ++row)
    screen.PutText(RowText(row, row == changed_row ? changed : 0), row, 1, 80, ' ', row % 3 == 0 ? 1 : 0);
}

}  // namespace

int main() {
  const int null_fd = open("/dev/null", O_RDWR);
  if (null_fd < 0) {
    std::perror("/dev/null");
    return 1;
  }
  txl::platform::TerminalConsole terminal(null_fd, null_fd, txl::platform::TerminalConsole::Colours::kColour);
  txl::ui::Screen screen;
  screen.InitScreen(terminal);
  auto measure = [&terminal](auto draw) {
    terminal.Flush();
    const std::uint64_t before = terminal.bytes_written();
    draw();
    terminal.Flush();
    return terminal.bytes_written() - before;
  };
  const auto first = measure([&screen] { DrawScreen(screen, 0, 0); });
  const auto one_cell = measure([&screen] { DrawScreen(screen, 12, '#'); });
  const auto unchanged = measure([&screen] { DrawScreen(screen, 12, '#'); });
  const auto repaint = measure([&screen] { screen.RepaintScreen(); });
  std::printf("first draw of an 80 x 25 screen of text: %llu bytes\n",
              static_cast<unsigned long long>(first));
  std::printf("same screen, one cell changed:           %llu bytes\n",
              static_cast<unsigned long long>(one_cell));
  std::printf("same screen, nothing changed:            %llu bytes\n",
              static_cast<unsigned long long>(unchanged));
  std::printf("full repaint:                            %llu bytes\n",
              static_cast<unsigned long long>(repaint));
  screen.RestoreScreen();
  close(null_fd);
  return 0;
}
