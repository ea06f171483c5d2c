// The main program.  Start-up runs in a fixed order: the screen, the setup
// file and the module link, recovery of a work file left by an interrupted
// session, the command-line arguments (keystrokes) and the menu loop.  The
// menu table's result codes are group * 100 + item; each one dispatches to
// one function.  Quit offers to save an edited source, removes the work
// files, gives the terminal back and closes the link.
#include "utility/main_program.h"

#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "ui/box.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/picker.h"
#include "ui/screen.h"
#include "utility/channel_monitor.h"
#include "utility/command_keys.h"
#include "utility/development.h"
#include "utility/functions.h"
#include "utility/session.h"
#include "utility/setup_dialogs.h"
#include "utility/work_files.h"

namespace txl::utility {

namespace {

constexpr ui::Label kMainScreen[] = {
    {1, 28, "TXL DEVELOPMENT AND UTILITY SOFTWARE", ui::display::kBright},
    {2, 70, "11Dec2003", ui::display::kNormal},
    {2, 2, "Veskaran R&D Corporation", ui::display::kNormal},
    {24, 1, "Use highlighted initial capital letter or arrows and ENTER to select.", ui::display::kNormal},
    {24, 5, "highlighted", ui::display::kBright},
    {24, 54, "ENTER", ui::display::kBright},
    {25, 1, "Type F10 to clear error window.  Type ESC to exit.", ui::display::kNormal},
    {25, 6, "F10", ui::display::kBright},
    {25, 39, "ESC", ui::display::kBright},
    {0, 0, nullptr, 0},
};

constexpr const char* kMainMenu[] = {
    "Development",
    "Read source from disk",
    "Write source to disk",
    "eDit",
    "Compile",
    "View errors",
    "print Source",
    "print Errors",
    "downLoad compiled work file",
    "eRase file",
    nullptr,
    "Utilities",
    "View module registers",
    "Terminal emulator",
    "downLoad pre-compiled file",
    "Baud rate calculator",
    "CTS Monitor",
    "cHannel monitor",
    nullptr,
    "Setup",
    "Sy/Max communications",
    "Terminal emulator",
    "Editor",
    "Register viewer",
    "Load from file",
    nullptr,
    "Quit",
    nullptr,
    nullptr,
};

// What RunMenu returns for each entry of the menu: group * 100 + item.
enum MenuResult : int {
  kLoadSource = 101,
  kSaveSource,
  kEditSource,
  kCompile,
  kViewErrors,
  kPrintSource,
  kPrintErrors,
  kDownloadWorkFile,
  kEraseFile,
  kViewRegisters = 201,
  kTerminalEmulator,
  kDownloadDiskFile,
  kBaudRateCalculator,
  kCtsMonitor,
  kChannelMonitor,
  kSetupLink = 301,
  kSetupTerminal,
  kSetupEditor,
  kSetupViewer,
  kLoadSetupFile,
  kQuit = 400,
  kNoEntry = 0,  // a key that chose nothing
};

// Settings of the record the toolkit needs.
void ApplySetup(const Session& session) { ui::SetTrapErrors(session.screen, session.setup.trap_errors == 0); }

// Reads a setup file into the record and opens its link: the default record
// and the link dialog when the file is missing or short.
ModuleLink* ReadSetup(Session& session, const std::string& file_name) {
  session.setup = SetupRecord{};
  std::FILE* file = platform::OpenExisting(file_name, "rb");
  SetupBytes bytes{};
  std::size_t count = file != nullptr ? std::fread(bytes.data(), 1, bytes.size(), file) : 0;
  if (file != nullptr) std::fclose(file);
  if (file == nullptr || count < bytes.size()) {
    session.setup = DefaultSetupRecord(session.setup_file_name);
    ApplySetup(session);
    ui::ErrorBox(session.screen, file == nullptr ? "Can't locate setup file."
                                                 : "Can't read setup file. Use SETUP to change it");
    return ConfigureLink(session);
  }
  session.setup = DecodeSetupRecord(bytes);
  ApplySetup(session);
  if (connection::UsesSerialPort(session.setup.connection_type) &&
      !session.ports.Has(session.setup.link_port)) {
    ui::ErrorBox(session.screen, "The saved link is not in current choices.");
    return ConfigureLink(session);
  }
  return ConnectLink(session);
}

// The ".TXL" work file of an interrupted session: recover it under a name
// the user types, or remove it.
void RecoverSession(Session& session) {
  std::FILE* old = platform::OpenExisting(kWorkSourceName, "r");
  if (old == nullptr) return;
  std::fclose(old);
  if (!ui::Confirm(session.screen, "Old work file found. Recover session?")) {
    RemoveExisting(kWorkSourceName);
    return;
  }
  session.screen.PutText("File name", 11, 22, 0, ' ', ui::display::kNormal);
  char name[9] = {};
  ui::EditString(session.screen, name, 11, 32, 8, '.', "A-Z0-9", "\r",
                 ui::field::kUpperCase | ui::display::kBright);
  session.work_name = name;
  session.edited = true;
}

void PushArguments(ui::Screen& screen, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) screen.PushKeys(ExpandSlashEscapes(argv[i]).c_str());
}

// The "module link" step of the download and CTS entries: the open link,
// else the link dialog's; then the module must be the model asked for.
bool ModuleReady(Session& session, const char* model) {
  if (session.module_link == nullptr) session.module_link = ConfigureLink(session);
  return session.module_link != nullptr && IdentifyModule(session, model);
}

// The editor entries need an editor path; the editor dialog asks for one.
bool EditorConfigured(Session& session) {
  if (session.setup.editor_path[0] == '\0') ConfigureEditor(session);
  return session.setup.editor_path[0] != '\0';
}

void Dispatch(Session& session, int result) {
  switch (result) {
    case kLoadSource:
      LoadSource(session);
      break;
    case kSaveSource:
      SaveSource(session);
      break;
    case kEditSource:
      if (EditorConfigured(session)) EditSource(session);
      break;
    case kCompile:
      Compile(session);
      break;
    case kViewErrors:
      if (EditorConfigured(session)) ViewErrors(session);
      break;
    case kPrintSource:
      Print(session, kWorkSourceName);
      break;
    case kPrintErrors:
      Print(session, kWorkErrorName);
      break;
    case kDownloadWorkFile:
      if (ModuleReady(session, "TXL")) DownloadObject(session, session.work_name + ".TXC");
      break;
    case kEraseFile:
      DeleteFile(session);
      break;
    case kViewRegisters:
      if (session.module_link == nullptr) session.module_link = ConfigureLink(session);
      if (session.module_link != nullptr) session.module_link = RegisterViewer(session);
      break;
    case kTerminalEmulator:
      if (session.module_link == nullptr) session.module_link = ConfigureLink(session);
      session.module_link = TerminalEmulator(session);
      break;
    case kDownloadDiskFile:
      if (ModuleReady(session, "TXL")) DownloadDiskFile(session);
      break;
    case kBaudRateCalculator:
      BaudRatePredictor(session);
      break;
    case kCtsMonitor:
      if (ModuleReady(session, "TXL4")) CtsMonitor(session);
      break;
    case kChannelMonitor:
      if (session.module_link == nullptr) session.module_link = ConfigureLink(session);
      if (session.module_link != nullptr) ChannelMonitor(session);
      break;
    case kSetupLink:
      session.module_link = ConfigureLink(session);
      break;
    case kSetupTerminal:
      ConfigureTerminal(session, true);
      break;
    case kSetupEditor:
      ConfigureEditor(session);
      break;
    case kSetupViewer:
      ConfigureViewer(session, true);
      break;
    case kLoadSetupFile:
      session.module_link = LoadSetupFromFile(session);
      break;
    case kNoEntry:
      session.screen.Beep();
      break;
    default:
      break;
  }
}

void ExitSession(Session& session) {
  while (session.edited) {
    if (!ui::Confirm(session.screen, "File edited, save it?")) {
      session.edited = false;
    } else {
      SaveSource(session);
    }
  }
  RemoveExisting(kWorkSourceName);
  RemoveExisting(kWorkErrorName);
  session.screen.RestoreScreen();
  CloseModuleLink(session.module_link);
}

}  // namespace

void SaveSetup(const Session& session) {
  if (!ui::Confirm(session.screen, "Write setup to startup file?")) return;
  std::FILE* file = platform::open_file(platform::ResolveCaseInsensitive(session.setup_file_name), "wb");
  if (file == nullptr) {
    ui::ErrorBox(session.screen, "Can't open setup file");
    return;
  }
  SetupBytes bytes = EncodeSetupRecord(session.setup);
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) ui::ErrorBox(session.screen, "Can't save setup file");
}

ModuleLink* LoadStartupSetup(Session& session, const char* name) {
  session.module_link = nullptr;
  session.setup_file_name = name;
  session.ports.Rebuild();
  ModuleLink* link = ReadSetup(session, session.setup_file_name);
  session.screen.AddHotKey(ui::key::kF1, ui::PrintScreen);
  return link;
}

ModuleLink* LoadSetupFromFile(Session& session) {
  ui::Window* window = session.screen.OpenWindow(6, 38, 9, 63, "LOAD SETUP FROM FILE");
  session.screen.PutText("New setup file to load", 7, 40, 0, ' ', ui::display::kNormal);
  std::string picked;
  if (!ui::PickFile(session.screen, 8, 40, "*.STP", picked, true)) {
    session.screen.CloseWindow(window);
    return session.module_link;
  }
  CloseModuleLink(session.module_link);
  ModuleLink* link = ReadSetup(session, picked + ".STP");
  session.screen.CloseWindow(window);
  return link;
}

int RunTxlsw(int argc, char** argv) {
  // The screen is drawn with escape codes and read key by key: through a
  // pipe or a file they would only be litter.
  if (!platform::StandardStreamsAreTerminal()) {
    std::fputs("txlsw needs a terminal\n", stderr);
    return 1;
  }
  ui::Screen screen;
  Session session(screen);
  screen.InitScreen();
  ui::SetErrorLineSource(
      screen, [](const void* context) { return ModuleLinkErrorText(*static_cast<const Session*>(context)); },
      &session);
  screen.ClearAndShowLabels(kMainScreen);
  session.module_link = LoadStartupSetup(session, kSetupFileName);
  session.work_name.clear();
  RecoverSession(session);
  RemoveExisting(kWorkErrorName);
  PushArguments(screen, argc, argv);

  for (;;) {
    screen.ClearRowFrom(10, 1);
    screen.ClearRowFrom(11, 1);
    int result = ui::RunMenu(screen, kMainMenu, 4, session.previous_menu_result);
    session.previous_menu_result = result;
    if (result == kQuit) break;
    Dispatch(session, result);
    ApplySetup(session);
    screen.ShowLabels(kMainScreen);
  }
  ExitSession(session);
  return 0;
}

}  // namespace txl::utility
