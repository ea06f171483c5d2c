// The terminal emulator: the console as a plain serial terminal on one of
// the PC's ports, through the nt_sio routines rather than the link layer.
//
// How it works.  The loop alternates between the keyboard (raw keys, so
// function keys keep their prefix and second code and Ctrl-C is a key) and
// the port (reads of one byte with a 1 ms timeout).  What it prints goes
// through a small teletype over the screen image: CR, LF, wrapping at
// column 80 and scrolling at the bottom row (25, or 24 on a terminal of 24 rows).  The display of received
// bytes is also copied to the capture file when one is open; the capture is a Linux text file, its lines
// ended by LF alone.  The utility's screen is kept by a window over all of it and put back when the terminal
// ends.
#include "utility/terminal.h"

#include <cstdio>
#include <string>

#include "link/nt_sio.h"
#include "platform/file_io.h"
#include "ui/box.h"
#include "ui/screen.h"
#include "utility/choices.h"
#include "utility/functions.h"
#include "utility/session.h"
#include "utility/setup_dialogs.h"

namespace txl::utility {

namespace terminal {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

std::string Bracketed(std::uint8_t byte) { return {'<', kHexDigits[byte >> 4], kHexDigits[byte & 15], '>'}; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string ShowByte(ReceiveDisplay& d, std::uint8_t byte, bool& wants_next) {
  wants_next = false;
  std::string text;
  if (d.hex_only) {
    text = {' ', kHexDigits[byte >> 4], kHexDigits[byte & 15]};
    d.column += 3;
    if (d.column > 77) {
      text += "\r\n";
      d.column = 1;
    }
    return text;
  }
  if (byte >= 0x20 && byte <= 0x7E) {
    text = static_cast<char>(byte);
    if (++d.column > 80) d.column = 1;
    return text;
  }
  if (d.column > 77) {
    text = "\r\n";
    d.column = 1;
  }
  text += Bracketed(byte);
  d.column += 4;
  if (d.column > 80) {
    d.column -= 80;
    return text;
  }
  wants_next = byte == 0x0D;
  return text;
}

std::string ShowAfterCr(ReceiveDisplay& d, std::optional<std::uint8_t> next) {
  std::string text;
  if (!next) {
    d.column = 1;
    return "\r\n";
  }
  if (*next == 0x0A) {
    if (d.column > 77) text = "\r\n";
    text += "<0A>\r\n";
    d.column = 1;
    return text;
  }
  text = "\r\n";
  if (*next >= 0x20 && *next <= 0x7F) {
    text += static_cast<char>(*next);
    d.column = 2;
  } else {
    text += Bracketed(*next);
    d.column = 5;
  }
  return text;
}

HexSequence ParseHexSequence(std::string_view line) {
  HexSequence result;
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  unsigned value = 0;
  bool last_was_digit = false;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (const int digit = HexDigit(c); digit >= 0) {
      value = (value << 4 | static_cast<unsigned>(digit)) & 0xFF;
      last_was_digit = true;
    } else if (c == ' ') {
      result.bytes.push_back(static_cast<std::uint8_t>(value));
      value = 0;
      last_was_digit = false;
    } else {
      result.invalid = static_cast<std::uint8_t>(c);
      return result;
    }
  }
  if (last_was_digit) result.bytes.push_back(static_cast<std::uint8_t>(value));
  return result;
}

std::string_view KeySequence(platform::RawKey key) {
  if (key.code != platform::kExtendedPrefix) return {};
  switch (key.second) {
    case platform::scan::kF1:
      return "\x1BOP";
    case platform::scan::kF1 + 1:
      return "\x1BOQ";
    case platform::scan::kF1 + 2:
      return "\x1BOR";
    case platform::scan::kF1 + 3:
      return "\x1BOS";
    default:
      return {};
  }
}

}  // namespace terminal

namespace {

namespace scan = platform::scan;
using terminal::ReceiveDisplay;

constexpr std::uint8_t kF5 = scan::kF1 + 4;
constexpr std::uint8_t kF7 = scan::kF1 + 6;
constexpr std::uint8_t kF8 = scan::kF1 + 7;
constexpr std::uint8_t kF9 = scan::kF1 + 8;

// A teletype over the screen image: text at the cursor, CR to column 1, LF
// to the next row, wrapping after column 80 and scrolling at the bottom.
class Teletype {
 public:
  explicit Teletype(ui::Screen& screen) : screen_(screen) {}

  void Clear() {
    screen_.ClearScreenFrom(1, 1);
    row_ = column_ = 1;
    Place();
  }
  /// Takes back the character left of the cursor on its row.
  void Backspace() {
    if (column_ == 1) return;
    --column_;
    screen_.PutText(" ", row_, column_, 1, ' ', ui::display::kNormal);
    Place();
  }
  void Print(std::string_view text) {
    for (const char c : text) {
      if (c == '\r') {
        column_ = 1;
      } else if (c == '\n') {
        NewLine();
      } else {
        const char cell[2] = {c, '\0'};
        screen_.PutText(cell, row_, column_, 1, ' ', ui::display::kNormal);
        if (++column_ > ui::kVisibleColumns) NewLine();
      }
    }
    Place();
  }

 private:
  void NewLine() {
    column_ = 1;
    const int bottom = screen_.BottomRow();
    if (row_ < bottom) {
      ++row_;
      return;
    }
    for (int r = 1; r < bottom; ++r) {
      std::string line;
      for (int c = 1; c <= ui::kVisibleColumns; ++c) line += static_cast<char>(screen_.ScreenChar(r + 1, c));
      screen_.PutText(line, r, 1, ui::kVisibleColumns, ' ', ui::display::kNormal);
    }
    screen_.ClearRowFrom(bottom, 1);
  }
  void Place() { screen_.PositionCursor(row_ - 1, column_ - 1); }

  int row_ = 1;
  int column_ = 1;
  ui::Screen& screen_;
};

struct Terminal {
  Session& session;
  link::UartPort* port = nullptr;
  std::string port_name{};
  Teletype teletype{session.screen};
  ReceiveDisplay display{};
  std::FILE* capture = nullptr;
  std::string capture_name{};
};

// Whether the module link's port is the terminal's.
bool SharesLinkPort(const Session& session) {
  const SetupRecord& s = session.setup;
  return connection::UsesSerialPort(s.connection_type) && session.ports.Has(s.link_port) &&
         s.link_port == s.terminal_port;
}

bool OpenPort(Terminal& t) {
  t.port_name = t.session.ports.NameOf(t.session.setup.terminal_port);
  const int status = link::_openuart(t.port_name.c_str(), 3, &t.port);
  if (status != link::kUartOk) {
    t.port = nullptr;
    ui::ErrorBoxF(t.session.screen, "Can't open port: \"%s\".  Status = %ld.", t.port_name.c_str(),
                  static_cast<long>(status));
    return false;
  }
  const SetupRecord& s = t.session.setup;
  const int baud = s.terminal_baud < std::size(kBaudRates) ? kBaudRates[s.terminal_baud] : 9600;
  link::_setuart(t.port, baud, s.terminal_data_bits + 7, s.terminal_stop_bits + 1, s.terminal_parity, 0);
  return true;
}

void Send(Terminal& t, std::string_view bytes) {
  int moved = 0;
  link::_writeuart(t.port, -1, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                   static_cast<int>(bytes.size()), &moved);
}

// The display of received bytes: shown and captured.
void Show(Terminal& t, std::string_view text) {
  t.teletype.Print(text);
  if (t.capture == nullptr) return;
  for (const char c : text)
    if (c != '\r') std::fputc(c, t.capture);
}

void PrintF(Terminal& t, const char* format, const char* argument) {
  char text[512];
  std::snprintf(text, sizeof text, format, argument);
  t.teletype.Print(text);
}

// A line typed at the cursor: printable characters are echoed, Backspace
// takes the last one back, ENTER ends it.
std::string ReadLine(Terminal& t) {
  std::string line;
  for (;;) {
    platform::RawKey key;
    if (!t.session.screen.ReadRawKey(key, -1)) continue;
    if (key.extended()) continue;
    if (key.code == '\r' || key.code == '\n') break;
    if (key.code == 8 || key.code == 0x7F) {
      if (!line.empty()) {
        line.pop_back();
        t.teletype.Backspace();
      }
    } else if (key.code >= 0x20 && line.size() < 200) {
      line += static_cast<char>(key.code);
      t.teletype.Print(std::string_view(line).substr(line.size() - 1));
    }
  }
  t.teletype.Print("\r\n");
  return line;
}

void CloseCapture(Terminal& t) {
  PrintF(t, "\nCapture file: \"%s\" closed.\n", t.capture_name.c_str());
  std::fclose(t.capture);
  t.capture = nullptr;
}

void BeginCapture(Terminal& t) {
  if (t.capture != nullptr) {
    PrintF(t, "\nCapture file: \"%s\" already open. Type F8 to close.\n", t.capture_name.c_str());
    return;
  }
  if (t.capture_name.empty()) {
    t.teletype.Print("\nCapture to file? ");
  } else {
    PrintF(t, "\nCapture to file (CR=\"%s\")? ", t.capture_name.c_str());
  }
  const std::string answer = ReadLine(t);
  if (!answer.empty()) t.capture_name = answer;
  t.capture = t.capture_name.empty() ? nullptr : platform::open_file(t.capture_name, "wb");
  if (t.capture != nullptr) {
    PrintF(t, "Copying output to: \"%s\". Type F8 to end capture.\n", t.capture_name.c_str());
  } else {
    PrintF(t, "Unable to open file: \"%s\" for write.\n", t.capture_name.c_str());
  }
}

void SendHexSequence(Terminal& t) {
  t.teletype.Print("Enter hex codes to send: ");
  const terminal::HexSequence sequence = terminal::ParseHexSequence(ReadLine(t));
  if (!sequence.bytes.empty())
    Send(t, {reinterpret_cast<const char*>(sequence.bytes.data()), sequence.bytes.size()});
  if (sequence.invalid) {
    char text[64];
    std::snprintf(text, sizeof text, "Invalid character in hex sequence: %02X\n", *sequence.invalid);
    t.teletype.Print(text);
  }
}

constexpr const char* kHelpExit = "Type contrl-End to exit terminal.  Type F7 to begin capture to a file.\n";
constexpr const char* kHelpSetup = "Type F9 to change terminal communication setup.\n";
constexpr const char* kHelpHex = "Type F5 to toggle hex-only output.\n";
constexpr const char* kHelpSend = "To send hex sequence, type INSERT key, enter hex codes, type ENTER.\n";

// F9: new line settings; false when the port cannot be opened again.
bool ChangeSetup(Terminal& t) {
  link::_closeuart(t.port);
  t.port = nullptr;
  ConfigureTerminal(t.session, false);
  if (!OpenPort(t)) return false;
  t.teletype.Clear();
  t.teletype.Print(kHelpExit);
  t.teletype.Print(kHelpSetup);
  t.teletype.Print(kHelpSend);
  return true;
}

// An extended key; false to leave the terminal.
bool ExtendedKey(Terminal& t, platform::RawKey key) {
  switch (key.second) {
    case scan::kCtrlEnd:
      return key.code != platform::kExtendedPrefixE0;
    case kF5:
      Show(t, "\r\n");
      t.display.hex_only = !t.display.hex_only;
      PrintF(t, "\nHEX %s\n", t.display.hex_only ? "ON" : "OFF");
      t.display.column = 1;
      return true;
    case kF7:
      BeginCapture(t);
      return true;
    case kF8:
      if (t.capture != nullptr) {
        CloseCapture(t);
      } else {
        t.teletype.Print("\nCapture file not open. Type F7 to begin capture.\n");
      }
      return true;
    case kF9:
      return ChangeSetup(t);
    case scan::kIns:
      if (key.code == platform::kExtendedPrefixE0) SendHexSequence(t);
      return true;
    default:
      if (const std::string_view bytes = terminal::KeySequence(key); !bytes.empty()) Send(t, bytes);
      return true;
  }
}

void ReceiveByte(Terminal& t, std::uint8_t byte) {
  bool wants_next = false;
  Show(t, terminal::ShowByte(t.display, byte, wants_next));
  if (!wants_next) return;
  std::uint8_t next = 0;
  int moved = 0;
  link::_readuart(t.port, 10, &next, 1, &moved);
  Show(t, terminal::ShowAfterCr(t.display, moved == 1 ? std::optional<std::uint8_t>(next) : std::nullopt));
}

void RunTerminal(Terminal& t) {
  int key_wait_ms = 0;
  for (;;) {
    platform::RawKey key;
    if (t.session.screen.ReadRawKey(key, key_wait_ms)) {
      if (!key.extended()) {
        Send(t, std::string_view(reinterpret_cast<const char*>(&key.code), 1));
      } else if (!ExtendedKey(t, key)) {
        return;
      }
      continue;
    }
    std::uint8_t byte = 0;
    int moved = 0;
    const int status = link::_readuart(t.port, 0, &byte, 1, &moved);
    if (moved == 1) ReceiveByte(t, byte);
    // A device that has gone (a closed pseudo-terminal peer) fails at once
    // rather than after the timeout: then wait for keys, not spin.
    key_wait_ms = moved == 0 && status != link::kUartTimeout ? 10 : 0;
  }
}

}  // namespace

ModuleLink* TerminalEmulator(Session& session) {
  if (session.ports.Empty()) session.ports.Rebuild();
  const bool shares_port = SharesLinkPort(session);
  const bool reopen_link = shares_port && session.module_link != nullptr;
  if (reopen_link) CloseModuleLink(session.module_link);

  Terminal t{session};
  if (OpenPort(t)) {
    ui::Window* saved = session.screen.OpenWindow(1, 1, ui::kScreenRows, ui::kVisibleColumns, "");
    t.teletype.Clear();
    session.screen.ShowCursor();
    if (!shares_port) PrintF(t, "NOTE: The terminal emulator is using %s\n", t.port_name.c_str());
    t.teletype.Print(kHelpExit);
    t.teletype.Print(kHelpSetup);
    t.teletype.Print(kHelpHex);
    t.teletype.Print(kHelpSend);
    session.screen.SetSignalKeysAsCharacters(true);  // Ctrl-C is a byte for the port
    RunTerminal(t);
    session.screen.SetSignalKeysAsCharacters(false);
    if (t.capture != nullptr) CloseCapture(t);
    if (t.port != nullptr) link::_closeuart(t.port);
    session.screen.HideCursor();
    session.screen.CloseWindow(saved);
  }
  if (reopen_link) session.module_link = ConnectLink(session);
  return session.module_link;
}

}  // namespace txl::utility
