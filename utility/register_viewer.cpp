// The register viewer: up to 20 consecutive registers in four radixes with
// their status registers, read again and again over the module link until a
// key is typed.
//
// How it works.  The refresh loop runs while the key-pending state is
// clear.  A key reaches the viewer through the link busy handler, which
// notes it in the session's key_pending and pushes it back into the queue;
// the viewer also calls that handler once per pass, since a quick reply can
// arrive before the link layer's first wait tick.  A key that starts an
// edit becomes the first key of the field editor on the cursor row; the
// key that ends the edit, or a navigation key, then moves the window.
// Drawing goes through the screen image, so a pass whose values did not
// change sends nothing to the terminal but the spinner.
#include "utility/register_viewer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "link/link.h"
#include "ui/box.h"
#include "ui/form.h"
#include "ui/screen.h"
#include "utility/functions.h"
#include "utility/module_link.h"
#include "utility/session.h"

namespace txl::utility {

namespace viewer {

void ClampPosition(Position& p, int size, bool after_up) {
  if (p.first < 1) {
    p.first = 1;
    if (after_up) p.row = kFirstRow;
  } else if (p.first + size - 1 > kRegisters) {
    const int last_first = kRegisters + 1 - size;
    p.row = std::min(p.row + (p.first - last_first), kFirstRow + size - 1);
    p.first = last_first;
  }
}

void Navigate(Position& p, int key, int size, int start_register) {
  namespace k = ui::key;
  // Three registers per scroll, as long as the rows shown allow it.
  const int scroll = std::min(3, size);
  switch (key) {
    case k::kDown:
      if (++p.row > kFirstRow + size - 1) {
        p.row -= scroll;
        p.first += scroll;
      }
      break;
    case k::kUp:
      if (--p.row < kFirstRow) {
        p.row += scroll;
        p.first -= scroll;
      }
      break;
    case k::kLeft:
      p.field = std::max(p.field - 1, static_cast<int>(kRegister));
      break;
    case k::kRight:
      p.field = std::min(p.field + 1, static_cast<int>(kBinary));
      break;
    case k::kHome:
      p.first = start_register;
      p.row = kFirstRow;
      break;
    case k::kPageDown:
      p.first += (size + 1) / 2;
      break;
    case k::kPageUp:
      p.first -= (size + 1) / 2;
      break;
    default:
      break;
  }
  ClampPosition(p, size, key == k::kUp);
}

void GoToRegister(Position& p, long number, int size) {
  const int r = static_cast<int>(std::clamp(number, 1L, static_cast<long>(kRegisters)));
  p.first = r - (p.row - kFirstRow);
  if (p.first < 1) {
    // Near the start the register cannot sit on the cursor row: the cursor
    // goes to the register.
    p.first = 1;
    p.row = kFirstRow + r - 1;
  }
  ClampPosition(p, size, false);
}

std::string BinaryText(std::uint16_t value) {
  std::string text;
  for (int bit = 15; bit >= 0; --bit) {
    text += (value >> bit & 1) ? '1' : '0';
    if (bit % 4 == 0 && bit != 0) text += ' ';
  }
  return text;
}

std::string StartText(int field, int register_number, std::uint16_t value) {
  char text[24];
  switch (field) {
    case kRegister:
      std::snprintf(text, sizeof text, "%d", register_number);
      return text;
    case kHex:
      std::snprintf(text, sizeof text, "%04X", value);
      return text;
    case kUnsigned:
      std::snprintf(text, sizeof text, "%u", value);
      return text;
    case kSigned:
      std::snprintf(text, sizeof text, "%d", static_cast<std::int16_t>(value));
      return text;
    default:
      return BinaryText(value);
  }
}

namespace {

// Decimal digits with an optional sign, within [low, high].
std::optional<long> ParseDecimal(std::string_view text, bool signed_value, long low, long high) {
  bool negative = false;
  if (signed_value && !text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 100000) return std::nullopt;  // past every range asked for
  }
  if (negative) value = -value;
  if (value < low || value > high) return std::nullopt;
  return value;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

}  // namespace

std::optional<std::uint16_t> ParseValue(int field, std::string_view text) {
  text = Trimmed(text);
  switch (field) {
    case kHex: {
      if (text.empty()) return std::nullopt;
      unsigned value = 0;
      for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
          digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
          digit = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
          digit = c - 'a' + 10;
        } else {
          return std::nullopt;
        }
        value = (value << 4 | static_cast<unsigned>(digit)) & 0xFFFF;
      }
      return static_cast<std::uint16_t>(value);
    }
    case kUnsigned:
      if (const auto v = ParseDecimal(text, false, 0, 65535)) return static_cast<std::uint16_t>(*v);
      return std::nullopt;
    case kSigned:
      if (const auto v = ParseDecimal(text, true, -32768, 32767)) return static_cast<std::uint16_t>(*v);
      return std::nullopt;
    case kBinary: {
      unsigned value = 0;
      bool any = false;
      for (const char c : text) {
        if (c != '0' && c != '1') continue;
        value = (value << 1 | static_cast<unsigned>(c - '0')) & 0xFFFF;
        any = true;
      }
      if (!any) return std::nullopt;
      return static_cast<std::uint16_t>(value);
    }
    default:
      return std::nullopt;
  }
}

std::optional<long> ParseRegisterNumber(std::string_view text) {
  text = Trimmed(text);
  if (text.empty() || text.size() > 6) return std::nullopt;
  return ParseDecimal(text, false, 0, 999999);
}

}  // namespace viewer

namespace {

using viewer::kFirstRow;
using viewer::Position;
namespace k = ui::key;
namespace d = ui::display;

// Setup record choices: 0 is YES, 1 is NO.
constexpr std::uint16_t kYes = 0;
constexpr std::uint16_t kNo = 1;

constexpr int kErrorColumn = 40;
constexpr int kErrorWidth = 40;
constexpr int kStatusColumn = 54;

struct ViewerState {
  Session& session;
  Position position{};
  int size = viewer::kMaxRows;
  std::uint16_t values[viewer::kMaxRows] = {};
};

link::LinkHandle* Handle(const Session& session) {
  return session.module_link != nullptr ? session.module_link->handle : nullptr;
}

bool StatusRegistersOn(const Session& session) { return session.setup.viewer_status_registers == kYes; }

// One field edit of the cursor row: its place, start, allowed characters,
// terminators and flags.
struct EditSpec {
  int column;
  int width;
  const char* allowed;
  const char* terminators;
  std::uint32_t flags;
};

// Terminator sets, as character-set specs of key codes.
constexpr char kRegisterEnds[] = {'\r',   '\x1B', '\x8A', '\x8B', '\x8C', '\x8D',
                                  '\x91', '\xBA', '\xBB', '\xB1', '\x99', '\0'};
constexpr char kValueEnds[] = {'\r',   '\x1B', '\x8A', '\x8B', '\x8C', '\x8D',
                               '\xBA', '\xBB', '\xB1', '\x99', '\0'};
constexpr char kBinaryEnds[] = {'\r', '\x1B', '\x8A', '\x8B', '\xBA', '\xBB', '\x99', '\0'};

constexpr EditSpec kEdits[] = {
    {1, 6, "0-9", kRegisterEnds, 0xA02},   {9, 6, "0-9A-F", kValueEnds, 0x1A02},
    {15, 6, "0-9", kValueEnds, 0x1A02},    {23, 6, "-0-9", kValueEnds, 0x1A02},
    {31, 19, " 01", kBinaryEnds, 0x10202},
};
static_assert(std::size(kEdits) == viewer::kBinary);

void DrawFixedTexts(ui::Screen& screen) {
  screen.PutText("REGSTR  HEX   UNSIGN  SIGNED         BINARY          STAT", 4, 1, 0, ' ', d::kInverse);
  screen.PutText("  VK&L Sy/Max", 6, 62, 0, ' ', d::kNormal);
  screen.PutText(" Register Viewer", 7, 62, 0, ' ', d::kNormal);
  screen.PutText("Press F2 for Help", 9, 62, 0, ' ', d::kNormal);
  screen.PutText("F2", 9, 68, 0, ' ', d::kBright);
}

std::uint32_t CodeFor(const Position& p, int row, int field) {
  return p.row == row && p.field == field ? d::kBright : d::kNormal;
}

void DrawRegisterNumber(ui::Screen& screen, const Position& p, int k) {
  screen.PutTextF("%6d", kFirstRow + k, 1, 8, ' ', CodeFor(p, kFirstRow + k, viewer::kRegister), p.first + k);
}

void DrawRow(ui::Screen& screen, const Position& p, int k, std::uint16_t value) {
  const int row = kFirstRow + k;
  DrawRegisterNumber(screen, p, k);
  screen.PutTextF("%04X", row, 9, 6, ' ', CodeFor(p, row, viewer::kHex), value);
  screen.PutTextF("%6u", row, 15, 8, ' ', CodeFor(p, row, viewer::kUnsigned), value);
  screen.PutTextF("%6d", row, 23, 8, ' ', CodeFor(p, row, viewer::kSigned), static_cast<std::int16_t>(value));
  screen.PutText(viewer::BinaryText(value) + ' ', row, 31, 21, ' ', CodeFor(p, row, viewer::kBinary));
}

// The STAT column: the values read, or the placeholder (blanks when status
// registers are off, "----" when they could not be read).
void DrawStatus(const ViewerState& s, const std::uint16_t* status) {
  for (int k = 0; k < s.size && s.session.key_pending == pending::kNone; ++k) {
    const int row = kFirstRow + k;
    if (status != nullptr) {
      s.session.screen.PutTextF("%04X", row, kStatusColumn, 4, ' ', d::kNormal, status[k]);
    } else if (StatusRegistersOn(s.session)) {
      s.session.screen.PutText("----", row, kStatusColumn, 4, ' ',
                               s.position.row == row ? d::kBright : d::kNormal);
    } else {
      s.session.screen.PutText("", row, kStatusColumn, 4, ' ', d::kNormal);
    }
  }
}

void DrawReadError(const ViewerState& s) {
  for (int k = 0; k < s.size; ++k) {
    const int row = kFirstRow + k;
    DrawRegisterNumber(s.session.screen, s.position, k);
    s.session.screen.PutText("ERROR", row, 9, 20, ' ', s.position.row == row ? d::kBright : d::kAlert);
    s.session.screen.PutText("", row, 31, 20, ' ', d::kNormal);
  }
}

// The module's identification at row 2, when the setup asks for it; false
// when the viewer must end.
bool Identify(const Session& session) {
  return session.setup.viewer_identify != kYes || IdentifyModule(session, "") != 0;
}

// Status registers are off for the extended format and for Modbus serial
// links; the Sy/Max options follow the setup.
void ApplyViewerSetup(Session& session) {
  SetupRecord& s = session.setup;
  if (s.viewer_priority != 0 || s.connection_type == connection::kModbusRtu ||
      s.connection_type == connection::kModbusAscii) {
    s.viewer_status_registers = kNo;
  }
  link::SetSymaxOptions(Handle(session), s.error_check == 1, s.viewer_priority != 0);
}

// One pass of the refresh loop; false when the viewer must end.
bool Refresh(ViewerState& s) {
  int& key_pending = s.session.key_pending;
  LinkBusy(&s.session);  // notices a key even when the reply beat the first wait tick
  if (key_pending != pending::kNone) return true;
  link::LinkHandle* handle = Handle(s.session);
  const Position& p = s.position;
  if (link::ReadRegisters(handle, p.first, s.size, s.values) != 0) {
    s.session.screen.PutText("", s.session.screen.MessageRow(), kErrorColumn, kErrorWidth, ' ', d::kNormal);
    for (int k = 0; k < s.size && key_pending == pending::kNone; ++k)
      DrawRow(s.session.screen, p, k, s.values[k]);
    if (key_pending != pending::kNone) return true;
    std::uint16_t status[viewer::kMaxRows];
    const bool have_status =
        StatusRegistersOn(s.session) &&
        link::ReadRegisters(handle, p.first + viewer::kStatusOffset, s.size, status) != 0;
    DrawStatus(s, have_status ? status : nullptr);
    return true;
  }
  if (key_pending != pending::kNone) {
    // The user gave the read up.
    s.session.screen.PutText(link::LinkErrorText(handle), s.session.screen.MessageRow(), kErrorColumn,
                             kErrorWidth, ' ', d::kAlert);
    return true;
  }
  DrawReadError(s);
  if (ui::ErrorBox(s.session.screen, link::LinkErrorText(handle)) == 0) {
    s.session.screen.PushKeys("\x1B");
    key_pending = pending::kNavigation;
    return true;
  }
  return Identify(s.session);
}

// Edits the field under the cursor, its first key waiting in the typed-ahead
// queue, writes the value typed, and returns the key that ended the edit.
int EditField(ViewerState& s) {
  Position& p = s.position;
  const EditSpec& spec = kEdits[p.field - 1];
  const int k = p.row - kFirstRow;
  const int register_number = p.first + k;
  const std::string start = viewer::StartText(p.field, register_number, s.values[k]);
  if (p.field == viewer::kBinary) {
    // Editing starts at the first digit: the key goes behind a Home.
    const char keys[] = {static_cast<char>(k::kHome), static_cast<char>(s.session.screen.GetKey()), '\0'};
    s.session.screen.PushKeys(keys);
  }
  char buffer[24] = {};
  start.copy(buffer, sizeof buffer - 1);
  const int key = ui::EditString(s.session.screen, buffer, p.row, spec.column, spec.width, ' ', spec.allowed,
                                 spec.terminators, spec.flags);
  const std::string_view typed(buffer, std::char_traits<char>::length(buffer));
  // A key that ended the edit at once (F9, Home, an arrow) changed nothing;
  // writing the shown value back could undo a change the module made since.
  if (key == k::kEsc || viewer::Trimmed(typed) == viewer::Trimmed(start)) return key;
  if (p.field == viewer::kRegister) {
    if (const auto number = viewer::ParseRegisterNumber(typed)) viewer::GoToRegister(p, *number, s.size);
  } else if (const auto value = viewer::ParseValue(p.field, typed)) {
    link::WriteRegisters(Handle(s.session), register_number, 1, &*value);
  } else {
    s.session.screen.Beep();  // no value that fits a register: nothing is written
  }
  return key;
}

void ShowHelp(ui::Screen& screen, int, int position, void* session) {
  ui::Window* window = screen.OpenWindow(6, 38, 22, 79, "REGISTER VIEWER HELP");
  static constexpr ui::Label kLines[] = {
      {8, 40, "Up and Down arrows to select register,", d::kNormal},
      {9, 40, "Page Up and Page Down to change by 10,", d::kNormal},
      {10, 40, "Left and Right arrows to select radix,", d::kNormal},
      {11, 40, "0..9, A..F to enter new value,", d::kNormal},
      {12, 40, "ENTER to update without moving,", d::kNormal},
      {13, 40, "F10 to acknowledge error,", d::kNormal},
      {15, 40, "When on the BINARY field, use left", d::kNormal},
      {16, 40, "and right arrows to select the desired", d::kNormal},
      {17, 40, "bit and enter '0' or '1'.", d::kNormal},
      {18, 40, "F9 to change link setup", d::kNormal},
      {19, 40, "ESC to exit Register Viewer.", d::kNormal},
      {21, 40, "Press any key to close help window.", d::kNormal},
      {0, 0, nullptr, 0},
  };
  screen.ShowLabels(kLines);
  screen.GetKey();
  // The help took the key the busy handler may have noticed.
  static_cast<Session*>(session)->key_pending = pending::kNone;
  // An edit the help interrupted ends; between edits there is none to end.
  if (position >= 0) screen.PushKeys("\r");
  screen.CloseWindow(window);
}

void Leave(const Session& session) {
  session.screen.RemoveHotKey(k::kF2);
  session.screen.ClearScreenFrom(4, 1);
  link::SetSymaxOptions(Handle(session), session.setup.error_check == 1, 0);
}

}  // namespace

ModuleLink* RegisterViewer(Session& session) {
  session.screen.ClearScreenFrom(4, 1);
  DrawFixedTexts(session.screen);
  session.screen.AddHotKey(k::kF2, ShowHelp, &session);
  if (Handle(session) != nullptr) link::SetIdleCallback(Handle(session), LinkBusy, &session);

  SetupRecord& setup = session.setup;
  if (setup.viewer_start < 1 || setup.viewer_start > viewer::kRegisters) setup.viewer_start = 1;
  if (setup.viewer_rows < 1 || setup.viewer_rows > viewer::kMaxRows) setup.viewer_rows = viewer::kMaxRows;
  ViewerState s{session};
  s.size = setup.viewer_rows;
  ApplyViewerSetup(session);
  if (!Identify(session)) {
    Leave(session);
    return session.module_link;
  }
  s.position = Position{setup.viewer_start, kFirstRow, viewer::kHex};
  viewer::ClampPosition(s.position, s.size, false);
  int& key_pending = session.key_pending;
  key_pending = pending::kNone;

  for (;;) {
    while (key_pending == pending::kNone) {
      // A refresh takes one link tick at least: over a fast link the loop
      // would spin, turning the spinner thousands of times a second.
      const auto tick_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
      if (!Refresh(s)) {
        Leave(session);
        return session.module_link;
      }
      std::this_thread::sleep_until(tick_end);
    }
    const int key = key_pending == pending::kEdit ? EditField(s) : session.screen.GetKey();
    if (key == k::kEsc) break;
    if (key == k::kF9) {
      session.module_link = ConfigureLink(session);
      ApplyViewerSetup(session);
      if (!Identify(session)) break;
    }
    viewer::Navigate(s.position, key, s.size, setup.viewer_start);
    key_pending = pending::kNone;
  }
  Leave(session);
  return session.module_link;
}

}  // namespace txl::utility
