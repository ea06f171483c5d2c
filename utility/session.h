// The state of one txlsw session: the work source, the module link, the
// download settings and the setup record.  There is one session per run,
// owned by the main program; every menu function reads and changes it.
#pragma once

#include <string>

#include "utility/setup_record.h"

namespace txl::utility {

struct ModuleLink;

struct Session {
  /// The base name of the source: as picked (any length) or typed (up to 8
  /// characters); empty when no source is loaded.
  /// The source is the work name followed by ".TXL", its object ".TXC".
  std::string work_name;
  bool edited = false;    ///< the editor ran on the work file since it was loaded or saved
  bool compiled = false;  ///< the last compile ran (its banner was seen)
  int error_count = 0;    ///< errors of the last compile
  ModuleLink* module_link = nullptr;
  // Download settings.
  int channel = 1;
  int status_register = 2;
  bool auto_start = false;
  /// The file SaveSetup writes; loading another setup file leaves it.
  std::string setup_file_name = "TXLSW.STP";
  int previous_menu_result = 101;
  SetupRecord setup{};
};

extern Session session;

/// Asks "Write setup to startup file?" and on yes writes the setup record
/// raw to the startup setup file.
void SaveSetup();

}  // namespace txl::utility
