// PrintScreen: the F1 hot key that dumps the visible screen to a file.
//
// The dump is meant for a line printer: each row is printed, then a
// carriage return and a second pass of underscores beneath the cells shown
// in inverse or alert codes, so that they come out underlined.  Frame
// characters are printed as '+', '-' and '|'.  The file is opened as text:
// a printer wants CR LF, which is what a row's line end becomes on Windows.
// A window then says which file took the dump (a name like "LPT1:" is a
// plain file here) until a key is pressed.
#include <cstdio>

#include "platform/file_io.h"
#include "ui/box.h"
#include "ui/form.h"
#include "ui/screen.h"

namespace txl::ui {
namespace {

char Printable(std::uint8_t c) {
  switch (c) {
    case 0xBA:
      return '|';
    case 0xBB:
    case 0xBC:
    case 0xC8:
    case 0xC9:
      return '+';
    case 0xCD:
      return '-';
    default:
      return c < 0x20 ? '.' : static_cast<char>(c);
  }
}

}  // namespace

void PrintScreen(Screen& screen, int, int, void*) {
  Window* window = screen.OpenWindow(10, 20, 13, 58, "PRINT SCREEN");
  // The code the image records for bright text, learnt by drawing one.
  screen.PutText("O", 11, 22, 0, ' ', display::kBright);
  const std::uint8_t bright = screen.ScreenCode(11, 22);
  screen.PutText("Output file:", 11, 22, 0, ' ', display::kNormal);

  char name[35] = "LPT1:";
  std::FILE* out = nullptr;
  while (out == nullptr) {
    const int key_code =
        EditString(screen, name, 12, 22, 34, '_', "A-Z0-9$.\\_~:", "\r\033",
                   field::kUpperCase | field::kReplace | field::kShowValue | display::kBright);
    if (key_code == key::kEsc) {
      screen.CloseWindow(window);
      return;
    }
    out = platform::open_file(name, "w");
    if (out == nullptr) ErrorBoxF(screen, "Can't open file \"%s\" for write.", name);
  }
  screen.CloseWindow(window);  // not part of the dump

  for (int row = 1; row <= kScreenRows; ++row) {
    char line[2 * kVisibleColumns + 3];
    int n = 0;
    for (int column = 1; column <= kVisibleColumns; ++column)
      line[n++] = Printable(screen.ScreenChar(row, column));
    line[n++] = '\r';
    for (int column = 1; column <= kVisibleColumns; ++column) {
      const std::uint8_t code = screen.ScreenCode(row, column);
      line[n++] = code != 0 && code != bright ? '_' : ' ';
    }
    line[n++] = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(n), out);
  }
  std::fputc('\f', out);
  std::fclose(out);

  window = screen.OpenWindow(10, 20, 14, 58, "PRINT SCREEN");
  screen.PutText("Screen printed to file", 11, 22, 0, ' ', display::kNormal);
  screen.PutText(name, 12, 22, 34, ' ', display::kBright);
  screen.PutText("Press any key.", 13, 22, 0, ' ', display::kNormal);
  screen.GetKey();
  screen.CloseWindow(window);
}

}  // namespace txl::ui
