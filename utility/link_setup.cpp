// CONFIGURE THIS COMPUTER: the connection type and the settings of its
// link, and the serial port list the port choices come from.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "link/link.h"
#include "ui/box.h"
#include "ui/form.h"
#include "ui/screen.h"
#include "utility/choices.h"
#include "utility/functions.h"
#include "utility/module_link.h"
#include "utility/session.h"

namespace txl::utility {

// The route count and drops of the record are edited as one number list.
static_assert(offsetof(SetupRecord, route) == offsetof(SetupRecord, route_count) + 2);
static_assert(sizeof(ui::NumberList) == sizeof(std::uint16_t) * (1 + kRouteDrops));

namespace {

constexpr const char* kConnectionTypes[] = {
    "None", "Sy/Max COM:", "Net-to-Net COM:", "Gateway COM:", "Modbus RTU", "Modbus ASCII", "Modbus TCP"};
constexpr std::uint16_t kLastType = connection::kModbusTcp;
constexpr const char* kErrorCheck[] = {"BCC", "CRC", nullptr};

constexpr int kTypeRow = 8;
constexpr int kFirstFormRow = 9;
constexpr int kLastFormRow = 17;
constexpr int kLabelColumn = 30;
constexpr int kFieldColumn = 46;
constexpr std::uint32_t kChoiceFlags = ui::display::kBright;
constexpr std::uint32_t kNumberFlags = ui::field::kReplace | ui::display::kBright;

// The form of one connection type: its labels by row (null: the row is
// blank), the fixed texts, and its fields.
struct Form {
  const char* labels[kLastFormRow - kFirstFormRow + 1];
  bool fixed_data_bits;  // the Sy/Max form shows data bits as a fixed "8"
  std::vector<ui::Field> fields;
};

Form FormOf(std::uint16_t type, SetupRecord& s, const PortList& ports) {
  const auto choice = [](int row, int width, std::uint16_t* value, const char* const* choices) {
    return ui::Field{static_cast<std::int16_t>(row),
                     kFieldColumn,
                     static_cast<std::int16_t>(width),
                     ui::type::kChoice,
                     value,
                     choices,
                     nullptr,
                     kChoiceFlags};
  };
  const auto number = [](int row, int width, std::uint16_t* value) {
    return ui::Field{static_cast<std::int16_t>(row),
                     kFieldColumn,
                     static_cast<std::int16_t>(width),
                     ui::type::kUnsigned16,
                     value,
                     nullptr,
                     nullptr,
                     kNumberFlags};
  };
  const auto list = [](int row, std::uint16_t* value) {
    return ui::Field{static_cast<std::int16_t>(row),
                     kFieldColumn,
                     31,
                     ui::type::kNumberList,
                     value,
                     nullptr,
                     nullptr,
                     kChoiceFlags};
  };
  const ui::Field port = choice(9, 5, &s.link_port, ports.Names());
  const ui::Field baud = choice(10, 5, &s.link_baud, kBaudTexts);
  const ui::Field data_bits = choice(11, 1, &s.link_data_bits, kDataBits);
  const ui::Field stop_bits = choice(12, 1, &s.link_stop_bits, kStopBits);
  const ui::Field parity = choice(13, 4, &s.link_parity, kParity);
  const ui::Field timeout = number(15, 6, &s.link_timeout);
  const ui::Field trap = choice(16, 3, &s.trap_errors, kYesNo);
  switch (type) {
    case connection::kSymax:
    case connection::kNetToNet:
      return {{"           Port", "      Baud rate", "      Data bits", "      Stop bits", "         Parity",
               "    Error Check", "        Timeout", "    Trap Errors", "          Route"},
              true,
              {port, baud, stop_bits, parity, choice(14, 3, &s.error_check, kErrorCheck), timeout, trap,
               list(17, &s.route_count)}};
    case connection::kGateway:
      return {{"           Port", "      Baud rate", "      Data bits", "      Stop bits", "         Parity",
               "          Route", nullptr, nullptr, nullptr},
              false,
              {port, baud, data_bits, stop_bits, parity, list(14, &s.route_count)}};
    case connection::kModbusRtu:
    case connection::kModbusAscii:
      return {{"           Port", "      Baud rate", "      Data bits", "      Stop bits", "         Parity",
               nullptr, "        Timeout", "    Trap Errors", "           Drop"},
              false,
              {port, baud, data_bits, stop_bits, parity, timeout, trap, list(17, &s.route_count)}};
    case connection::kModbusTcp:
      return {{"           Host", "           Port", nullptr, nullptr, nullptr, nullptr, "        Timeout",
               "    Trap Errors", "          Index"},
              false,
              {{9, kFieldColumn, 30, ui::type::kText, s.tcp_host, nullptr, nullptr, kChoiceFlags},
               number(10, 5, &s.tcp_port),  // five digits: a port above 9999 survives the form
               timeout,
               trap,
               list(17, &s.route_count)}};
    default:
      return {{}, false, {}};
  }
}

void ShowType(ui::Screen& screen, std::uint16_t type, std::uint32_t code) {
  screen.PutText(kConnectionTypes[type], kTypeRow, kFieldColumn, 21, ' ', code);
}

// Draws the labels of the form (blanking the rows it does not use) and its
// current values.
void ShowForm(ui::Screen& screen, const Form& form) {
  for (int row = kFirstFormRow; row <= kLastFormRow; ++row) {
    screen.PutText("", row, kLabelColumn, 49, ' ', ui::display::kNormal);
    if (const char* label = form.labels[row - kFirstFormRow]; label != nullptr) {
      screen.PutText(label, row, kLabelColumn, 0, ' ', ui::display::kBright);
    }
  }
  if (form.fixed_data_bits) screen.PutText("8", 11, kFieldColumn, 0, ' ', ui::display::kBright);
  if (!form.fields.empty()) {
    ui::ShowFields(screen, form.fields.data(), 0, static_cast<int>(form.fields.size()) - 1, 0);
  }
}

// The settings that name the link: a change in any of them needs a new one.
bool SameLink(const SetupRecord& a, const SetupRecord& b) {
  return a.connection_type == b.connection_type && a.link_port == b.link_port &&
         a.reserved_4 == b.reserved_4 && std::strncmp(a.tcp_host, b.tcp_host, kTcpHostField) == 0 &&
         a.tcp_port == b.tcp_port && a.route_count == b.route_count &&
         std::memcmp(a.route, b.route, sizeof a.route) == 0;
}

enum class Ending { kAccepted, kAbandoned };

// The type selector and the form editing, until the dialog is accepted or
// abandoned.
Ending EditLinkSetup(Session& session) {
  SetupRecord& s = session.setup;
  if (s.connection_type > kLastType) s.connection_type = connection::kSymax;
  for (;;) {
    Form form = FormOf(s.connection_type, s, session.ports);
    ShowType(session.screen, s.connection_type, ui::display::kInverse);
    ShowForm(session.screen, form);
    const int last = static_cast<int>(form.fields.size()) - 1;
    int start;
    const int key = session.screen.GetKey();
    switch (key) {
      case ui::key::kRight:
      case ' ':
      case '+':
        s.connection_type = s.connection_type >= kLastType ? connection::kSymax : s.connection_type + 1;
        continue;
      case ui::key::kLeft:
      case '-':
        s.connection_type = s.connection_type <= connection::kSymax ? kLastType : s.connection_type - 1;
        continue;
      case ui::key::kEsc:
        return Ending::kAbandoned;
      case ui::key::kEnter:
      case ui::key::kDown:
        start = 0;
        break;
      case ui::key::kUp:
        start = last;
        break;
      default:
        session.screen.Beep();
        continue;
    }
    if (last < 0) continue;  // None has no settings
    ShowType(session.screen, s.connection_type, ui::display::kBright);
    const int ended = ui::AcceptForm(session.screen, form.fields.data(), 0, last, start, kSetupFormKeys,
                                     ui::field::kShowValue);
    if (ended == ui::key::kEnter || ended == ui::key::kF1) return Ending::kAccepted;
    if (ended == ui::key::kEsc) return Ending::kAbandoned;
    // Up on the first field or Down on the last: back to the type.
  }
}

}  // namespace

void PortList::Rebuild() {
  names_ = link::ListSerialPorts();
  choices_.clear();
  for (const std::string& name : names_) choices_.push_back(name.c_str());
  choices_.push_back(nullptr);
}

ModuleLink* ConfigureLink(Session& session) {
  ui::Window* window = session.screen.OpenWindow(7, 20, 18, 79, "CONFIGURE THIS COMPUTER");
  if (session.ports.Empty()) session.ports.Rebuild();
  const SetupRecord copy = session.setup;
  session.screen.PutText("Connection type", kTypeRow, kLabelColumn, 0, ' ', ui::display::kBright);
  if (EditLinkSetup(session) == Ending::kAbandoned) {
    if (!(session.setup == copy)) ui::ErrorBox(session.screen, "Edit aborted by ESC. Modifications lost.");
    session.setup = copy;
  } else {
    ui::SetTrapErrors(session.screen, session.setup.trap_errors == 0);
    if (!SameLink(session.setup, copy) && copy.connection_type != connection::kNone) {
      CloseModuleLink(session.module_link);
    }
    session.module_link = ConnectLink(session);
    if (session.module_link != nullptr) SaveSetup(session);
  }
  session.screen.CloseWindow(window);
  return session.module_link;
}

}  // namespace txl::utility
