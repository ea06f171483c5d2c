// txlsw's main program: start-up (screen, setup file, module link, session
// recovery, command-line keys), the menu loop and the exit sequence.
#pragma once

#include "utility/session.h"

namespace txl::utility {

/// Runs one session; returns the process exit status.
int RunTxlsw(int argc, char** argv);

/// Reads the setup file `name` (kept as the setup file name) and opens the
/// module link it describes; returns the link, or none.  The default record
/// and the link dialog stand in for a missing or short file.
ModuleLink* LoadStartupSetup(Session& session, const char* name);
/// "Load from file": replaces the setup record with a chosen ".STP" file
/// and reopens the link; returns the link, or none.
ModuleLink* LoadSetupFromFile(Session& session);

}  // namespace txl::utility
