// The functions of the main menu that are built on the module link: link
// setup and connection, module identification, the download, the register
// viewer, the terminal emulator, the CTS monitor, the baud rate predictor
// and the smaller setup dialogs.  The main program and the compile dialog
// call them only through this header.
#pragma once

#include <string>

#include "utility/session.h"

namespace txl::utility {

/// The serial port list: rebuilt from the ports present; whether `index`
/// names a port in it.
void RebuildPortList();
bool PortListHas(unsigned index);
/// The names of the port list, null-terminated (the choices of a port
/// field).
const char* const* PortNames();

/// CONFIGURE THIS COMPUTER: edits the link part of the setup record and
/// returns the module link (new, unchanged or none).
ModuleLink* ConfigureLink();
/// Opens the link the setup record describes, or applies the line settings
/// to the open one; none when that fails (the user has been told).
ModuleLink* ConnectLink();
/// Closes the link (none is a no-op) and sets it to none.
void CloseModuleLink(ModuleLink*& link);
/// The reason of the link's last failure, or null when no link is open.
const char* ModuleLinkErrorText();
/// Reads the module's identification and checks it against `model`
/// ("TXL", "TXL4", or empty for any); 1 to go on, 0 to stop.
int IdentifyModule(const char* model);

/// Downloads the object `object_name` into the module channel chosen in
/// the download form.
void DownloadObject(const std::string& object_name);
/// Downloads an object file chosen from the disk.
void DownloadDiskFile();

/// The tools of the Utilities menu.  The first two return the module link,
/// which they may replace.
ModuleLink* RegisterViewer(ModuleLink* link);
ModuleLink* TerminalEmulator(ModuleLink* link);
void CtsMonitor();
void BaudRatePredictor();

}  // namespace txl::utility
