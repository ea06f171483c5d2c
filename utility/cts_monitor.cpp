// CTS MONITOR: the CTS inputs of the module's four ports, read from module
// register 8187 (bit n - 1 for port n) over the module link until a key is
// typed.  The key is noticed by the link busy handler while a read waits,
// or by the monitor calling that handler once per pass.
#include <cstdint>

#include "common/module_map.h"
#include "link/link.h"
#include "ui/screen.h"
#include "utility/functions.h"
#include "utility/module_link.h"
#include "utility/session.h"

namespace txl::utility {

namespace {

using module_map::kCtsRegister;
constexpr int kPorts = 4;

void ShowCts(ui::Screen& screen, const std::uint16_t* bits) {
  for (int n = 1; n <= kPorts; ++n) {
    if (bits == nullptr) {
      screen.PutText("ERR", 9 + n, 50, 3, ' ', ui::display::kAlert);
    } else if (*bits >> (n - 1) & 1) {
      screen.PutText("ON ", 9 + n, 50, 3, ' ', ui::display::kBright);
    } else {
      screen.PutText("OFF", 9 + n, 50, 3, ' ', ui::display::kNormal);
    }
  }
}

}  // namespace

void CtsMonitor(Session& session) {
  ui::Window* window = session.screen.OpenWindow(8, 38, 15, 55, "CTS MONITOR");
  session.screen.PutText("Any key to exit", 14, 40, 0, ' ', ui::display::kNormal);
  for (int n = 1; n <= kPorts; ++n)
    session.screen.PutTextF("Port %d CTS", 9 + n, 39, 0, ' ', ui::display::kNormal, n);
  link::LinkHandle* handle = session.module_link != nullptr ? session.module_link->handle : nullptr;
  int& key_pending = session.key_pending;
  key_pending = pending::kNone;
  for (;;) {
    LinkBusy(&session);  // a quick reply may beat the link layer's first wait tick
    if (key_pending != pending::kNone) break;
    std::uint16_t bits = 0;
    const bool read = link::ReadRegisters(handle, kCtsRegister, 1, &bits) != 0;
    ShowCts(session.screen, read ? &bits : nullptr);
    if (key_pending != pending::kNone) break;
  }
  key_pending = pending::kNone;
  session.screen.GetKey();
  session.screen.CloseWindow(window);
}

}  // namespace txl::utility
