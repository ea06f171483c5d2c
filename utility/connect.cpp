// ATTEMPTING TO CONNECT: opening the link the setup record describes,
// applying its line settings, and the busy handler of the open link.
#include <iterator>
#include <string>

#include "link/link.h"
#include "ui/box.h"
#include "ui/screen.h"
#include "utility/choices.h"
#include "utility/functions.h"
#include "utility/module_link.h"
#include "utility/session.h"

namespace txl::utility {

namespace {

bool IsNavigationKey(int key) {
  switch (key) {
    case ui::key::kRight:
    case ui::key::kLeft:
    case ui::key::kUp:
    case ui::key::kDown:
    case ui::key::kPageUp:
    case ui::key::kPageDown:
    case ui::key::kEsc:
      return true;
    default:
      return false;
  }
}

link::Route RecordRoute(const SetupRecord& s) {
  link::Route route;
  route.count = s.route_count <= kRouteDrops ? s.route_count : kRouteDrops;
  for (std::size_t i = 0; i < kRouteDrops; ++i) route.drops[i] = s.route[i];
  return route;
}

// Opens the link of the record's connection type, telling the user the way.
link::LinkHandle* OpenRecordLink(Session& session) {
  SetupRecord& s = session.setup;
  const char* port = session.ports.NameOf(s.link_port);
  const auto via = [&session](const char* way, const char* where) {
    session.screen.PutTextF("Via %s to %s", 5, 3, 36, ' ', ui::display::kNormal, way, where);
  };
  switch (s.connection_type) {
    case connection::kSymax:
    case connection::kNetToNet:
      via("Sy/Max", port);
      s.link_data_bits = 1;
      if (*port == '\0') return nullptr;
      return link::OpenSymax(port, s.connection_type == connection::kNetToNet, RecordRoute(s));
    case connection::kGateway:
      via("Gateway", port);
      if (*port == '\0') return nullptr;
      return link::OpenGateway(port, RecordRoute(s));
    case connection::kModbusRtu:
      via("Modbus RTU", port);
      s.link_data_bits = 1;
      s.route_count = 1;
      if (*port == '\0') return nullptr;
      return link::OpenModbusRtu(port, s.route[0]);
    case connection::kModbusAscii:
      via("Modbus ASCII", port);
      s.route_count = 1;
      if (*port == '\0') return nullptr;
      return link::OpenModbusAscii(port, s.route[0]);
    case connection::kModbusTcp:
      via("Modbus TCP", s.tcp_host);
      s.route_count = 1;
      return link::OpenModbusTcp(s.tcp_host, s.tcp_port, s.route[0]);
    default:
      return nullptr;
  }
}

}  // namespace

int LinkBusy(void* context) {
  Session& session = *static_cast<Session*>(context);
  if (int key = session.screen.PollKey(); key != 0) {
    // Back in front of the queue: keys typed ahead behind it keep their
    // order however many ticks the operation waits.
    session.screen.UngetKey(key);
    session.key_pending = IsNavigationKey(key) ? pending::kNavigation : pending::kEdit;
    if (key == ui::key::kEsc) return 0;
  }
  session.screen.TurnSpinner();
  return 1;
}

ModuleLink* ConnectLink(Session& session) {
  ui::Window* window = session.screen.OpenWindow(4, 1, 6, 40, "ATTEMPTING TO CONNECT");
  if (session.ports.Empty()) session.ports.Rebuild();
  if (session.module_link == nullptr) {
    link::LinkHandle* handle = OpenRecordLink(session);
    if (handle == nullptr) {
      ui::ErrorBox(session.screen, "Unable to establish link.");
      session.screen.CloseWindow(window);
      return nullptr;
    }
    link::SetIdleCallback(handle, LinkBusy, &session);
    session.open_link.handle = handle;
    session.module_link = &session.open_link;
  }
  const SetupRecord& s = session.setup;
  link::LinkHandle* handle = session.module_link->handle;
  const int baud = s.link_baud < std::size(kBaudRates) ? kBaudRates[s.link_baud] : 0;
  if (!link::SetLineParameters(handle, baud, s.link_parity, s.link_stop_bits + 1, s.link_timeout,
                               s.link_data_bits + 7)) {
    ui::ErrorBox(session.screen, link::LinkErrorText(handle));
  }
  // The block check of a Sy/Max link is a line setting too.
  if (s.connection_type == connection::kSymax || s.connection_type == connection::kNetToNet) {
    link::SetSymaxOptions(handle, s.error_check == 1, 0);
  }
  session.screen.CloseWindow(window);
  return session.module_link;
}

void CloseModuleLink(ModuleLink*& module_link) {
  if (module_link != nullptr) {
    link::CloseLink(module_link->handle);
    module_link->handle = nullptr;
  }
  module_link = nullptr;
}

const char* ModuleLinkErrorText(const Session& session) {
  return session.module_link != nullptr ? link::LinkErrorText(session.module_link->handle) : nullptr;
}

}  // namespace txl::utility
