// The state of one txlsw session: the screen it draws on, the work source,
// the module link with the key-pending state of its busy handler, the
// serial port list, the download and predictor settings and the setup
// record.  The main program owns the one session (and the screen) of a run
// and passes it to every menu function.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/screen.h"
#include "utility/compile_output.h"
#include "utility/module_link.h"
#include "utility/setup_record.h"

namespace txl::utility {

/// The serial ports present, by the index the setup record keeps, and their
/// names as the choices of a port field.
class PortList {
 public:
  PortList() = default;
  // The choices point into the names.
  PortList(const PortList&) = delete;
  PortList& operator=(const PortList&) = delete;

  /// Rebuilt from the ports present.
  void Rebuild();
  bool Empty() const { return names_.empty(); }
  /// Whether `index` names a port in the list.
  bool Has(unsigned index) const { return index < names_.size(); }
  /// The names, null-terminated.
  const char* const* Names() const { return choices_.data(); }
  /// The name at `index`, or "" when there is none.
  const char* NameOf(unsigned index) const { return Has(index) ? choices_[index] : ""; }

 private:
  std::vector<std::string> names_;
  std::vector<const char*> choices_{nullptr};
};

struct Session {
  explicit Session(ui::Screen& screen) : screen(screen) {}
  // The module link points into the session.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ui::Screen& screen;

  /// The base name of the source: as picked (any length) or typed (up to 8
  /// characters); empty when no source is loaded.  The source is the work
  /// name followed by ".TXL", its object ".TXC".
  std::string work_name;
  bool edited = false;    ///< the editor ran on the work file since it was loaded or saved
  bool compiled = false;  ///< the last compile ran (its banner was seen)
  int error_count = 0;    ///< errors of the last compile
  /// Where the first error of the last compile is (from the compiler's -G
  /// form), for the error view; none after a clean compile, a load, or when
  /// the compiler could not say.
  std::optional<SourceLocation> first_error;
  /// The link the menu functions use: `open_link` while it is open, or none.
  ModuleLink* module_link = nullptr;
  ModuleLink open_link{nullptr};
  /// What the busy handler noticed (a pending:: value).
  int key_pending = pending::kNone;
  PortList ports;
  // Download settings.
  int channel = 1;
  int status_register = 2;
  bool auto_start = false;
  // The baud rate predictor's fields, kept for the whole run.
  std::uint16_t predictor_module_type = 0;
  std::uint32_t predictor_baud = 0;
  /// The file SaveSetup writes; loading another setup file leaves it.
  std::string setup_file_name = "TXLSW.STP";
  int previous_menu_result = 101;
  SetupRecord setup{};
};

/// Asks "Write setup to startup file?" and on yes writes the setup record
/// raw to the startup setup file.
void SaveSetup(const Session& session);

}  // namespace txl::utility
