// The functions of the main menu that are built on the module link: link
// setup and connection, module identification, the download, the register
// viewer, the terminal emulator, the CTS monitor, the baud rate predictor
// and the smaller setup dialogs.  The main program and the compile dialog
// call them only through this header; each works on the session it is
// given.
#pragma once

#include <string>

#include "utility/session.h"

namespace txl::utility {

/// CONFIGURE THIS COMPUTER: edits the link part of the setup record and
/// returns the module link (new, unchanged or none).
ModuleLink* ConfigureLink(Session& session);
/// Opens the link the setup record describes, or applies the line settings
/// to the open one; none when that fails (the user has been told).
ModuleLink* ConnectLink(Session& session);
/// Closes the link (none is a no-op) and sets it to none.
void CloseModuleLink(ModuleLink*& link);
/// The reason of the link's last failure, or null when no link is open.
const char* ModuleLinkErrorText(const Session& session);
/// Reads the module's identification and checks it against `model`
/// ("TXL", "TXL4", or empty for any); 1 to go on, 0 to stop.
int IdentifyModule(const Session& session, const char* model);

/// Downloads the object `object_name` into the module channel chosen in
/// the download form.
void DownloadObject(Session& session, const std::string& object_name);
/// Downloads an object file chosen from the disk.
void DownloadDiskFile(Session& session);

/// The tools of the Utilities menu.  The first two return the module link,
/// which they may replace.
ModuleLink* RegisterViewer(Session& session);
ModuleLink* TerminalEmulator(Session& session);
void CtsMonitor(Session& session);
void BaudRatePredictor(Session& session);

}  // namespace txl::utility
