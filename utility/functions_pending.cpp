// The menu functions that sit on the module link, before the link layer is
// joined to the utility: the link dialog shows the connection type the
// setup record holds and opens no link, the port list is empty, and the
// tools say they are not available.
#include "ui/box.h"
#include "ui/screen.h"
#include "utility/functions.h"

namespace txl::utility {

namespace {

constexpr const char* kConnectionTypes[] = {
    "None", "Sy/Max COM:", "Net-to-Net COM:", "Gateway COM:", "Modbus RTU", "Modbus ASCII", "Modbus TCP"};

void NotAvailable(const char* what) { ui::ErrorBoxF("%s is not available in this build.", what); }

}  // namespace

void RebuildPortList() {}

bool PortListHas(unsigned) { return false; }

ModuleLink* ConfigureLink() {
  ui::Window* window = ui::OpenWindow(7, 20, 18, 79, "CONFIGURE THIS COMPUTER");
  std::uint16_t type = session.setup.connection_type;
  if (type > 6) type = 1;
  ui::PutText("Connection type", 8, 30, 0, ' ', ui::display::kBright);
  ui::PutText(kConnectionTypes[type], 8, 46, 21, ' ', ui::display::kInverse);
  ui::PutText("Link setup is not available in this build.", 10, 22, 0, ' ', ui::display::kNormal);
  int key;
  do {
    key = ui::GetKey();
  } while (key != ui::key::kEsc && key != ui::key::kEnter);
  ui::CloseWindow(window);
  return nullptr;
}

ModuleLink* ConnectLink() {
  ui::ErrorBox("Unable to establish link.");
  return nullptr;
}

void CloseModuleLink(ModuleLink*& link) { link = nullptr; }

const char* ModuleLinkErrorText() { return nullptr; }

int IdentifyModule(const char*) { return 0; }

void DownloadObject(const std::string&) { NotAvailable("Download"); }
void DownloadDiskFile() { NotAvailable("Download"); }
ModuleLink* RegisterViewer(ModuleLink* link) {
  NotAvailable("The register viewer");
  return link;
}
ModuleLink* TerminalEmulator(ModuleLink* link) {
  NotAvailable("The terminal emulator");
  return link;
}
void CtsMonitor() { NotAvailable("The CTS monitor"); }
const char* const* PortNames() {
  static const char* const kNoPorts[] = {nullptr};
  return kNoPorts;
}

}  // namespace txl::utility
