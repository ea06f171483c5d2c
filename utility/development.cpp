// The Development functions.  Each opens its window, works through the
// file picker and the message boxes, and closes everything it opened on
// every way out.  File names are built from the picked base name plus the
// extension; files to be read or replaced are found without regard to case
// (work_files.h).  Sources are copied to and from the work file as bytes, so
// a copy is the file itself on every system; only the printout, which is
// for a printer, is written as text (CR LF line ends on Windows).
#include "utility/development.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/process.h"
#include "ui/box.h"
#include "ui/form.h"
#include "ui/picker.h"
#include "ui/screen.h"
#include "utility/compile_output.h"
#include "utility/editor.h"
#include "utility/functions.h"
#include "utility/printout.h"
#include "utility/session.h"
#include "utility/work_files.h"

namespace txl::utility {

namespace {

constexpr const char* kSourcePattern = "*.TXL";
constexpr std::size_t kCopyBlock = 256;

// A window closed when the function leaves.
struct WindowGuard {
  ui::Screen& screen;
  ui::Window* window;
  WindowGuard(ui::Screen& s, ui::Window* w) : screen(s), window(w) {}
  ~WindowGuard() { screen.CloseWindow(window); }
  WindowGuard(const WindowGuard&) = delete;
  WindowGuard& operator=(const WindowGuard&) = delete;
};

// The file dialogs' window: rows 10 to 13, columns 20 to 58, the prompt at
// row 11 and the picker at row 12, column 22.
ui::Window* OpenFileDialog(ui::Screen& screen, const char* title, const char* prompt) {
  ui::Window* window = screen.OpenWindow(10, 20, 13, 58, title);
  if (prompt != nullptr) screen.PutText(prompt, 11, 22, 0, ' ', ui::display::kNormal);
  return window;
}

bool PickSource(ui::Screen& screen, int row, int column, std::string& name) {
  return ui::PickFile(screen, row, column, kSourcePattern, name, true) != 0;
}

bool FileExists(const std::string& name) {
  std::error_code error;
  return std::filesystem::exists(platform::ResolveCaseInsensitive(name), error);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Whether two names are one existing file: a copy from it onto itself
// would empty it (the picker lists the work file with the other sources).
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(platform::ResolveCaseInsensitive(a), platform::ResolveCaseInsensitive(b),
                                     error);
}

// Copies `in` to `out` in blocks; false when a write fails.
bool CopyBlocks(std::FILE* in, std::FILE* out) {
  char block[kCopyBlock];
  std::size_t count;
  while ((count = std::fread(block, 1, sizeof block, in)) > 0) {
    if (std::fwrite(block, 1, count, out) != count) return false;
  }
  return std::fflush(out) == 0;
}

// Closes a written file; false when the last of it could not be written.
bool CloseWritten(File& file) { return std::fclose(file.release()) == 0; }

std::string EditorName(const Session& session) {
  return session.setup.editor_path[0] != '\0' ? std::string(session.setup.editor_path) : std::string("EDIT");
}

// The compilers to try, in order: the one beside this program (named
// compile in the build tree, txlc where the toolchain is installed), then
// either name along PATH.
std::vector<std::string> CompilerPrograms() {
  const std::string here = platform::ExecutableDirectory();
  const std::string suffix = platform::kProgramSuffix;
  return {here + "/compile" + suffix, here + "/txlc" + suffix, "txlc", "compile"};
}

// Runs the compiler again with -G, which names for each error the file the
// text is in (an included file, not the including one) and the line there;
// the captured default form cannot tell them apart.  Its standard output is
// the default form again and is dropped; a compiler that does not know -G
// yields no location.
std::optional<SourceLocation> LocateFirstError(const std::string& program, const std::string& work_source,
                                               const std::string& object) {
  platform::SpawnAndWait({program, work_source, "-o" + object, "-G"}, platform::kNullDevice,
                         kWorkLocationName);
  std::string text;
  if (File in{platform::open_file(kWorkLocationName, "r")}) {
    char block[kCopyBlock];
    std::size_t count;
    while ((count = std::fread(block, 1, sizeof block, in.get())) > 0) text.append(block, count);
  }
  RemoveExisting(kWorkLocationName);
  std::optional<SourceLocation> at = FirstErrorLocation(text);
  // A name the editor could take for an option is given as a path.
  if (at && (at->file.front() == '-' || at->file.front() == '+')) at->file.insert(0, "./");
  return at;
}

}  // namespace

void LoadSource(Session& session) {
  WindowGuard window(session.screen, OpenFileDialog(session.screen, "LOAD SOURCE FROM DISK", nullptr));
  if (!session.work_name.empty() && session.edited &&
      ui::Confirm(session.screen, "Save current file before loading new one?")) {
    SaveSource(session);
  }
  session.screen.PutText("File to read:", 11, 22, 0, ' ', ui::display::kNormal);
  std::string name;
  File in;
  for (;;) {
    if (!PickSource(session.screen, 12, 22, name)) return;
    std::string source = name + ".TXL";
    if (!SameFile(source, kWorkSourceName)) in.reset(platform::OpenExisting(source, "rb"));
    if (in) break;
    ui::ErrorBoxF(session.screen, "Can't open file \"%s\" for read.", source.c_str());
  }
  File work(platform::open_file(kWorkSourceName, "wb"));
  if (!work) {
    ui::ErrorBox(session.screen, "Unable to create work file TXL$WORK.TXL");
    return;
  }
  if (!CopyBlocks(in.get(), work.get()) || !CloseWritten(work)) {
    ui::ErrorBox(session.screen, "Unable to write to work file TXL$WORK.TXL");
    return;
  }
  session.compiled = false;
  session.edited = false;
  session.first_error.reset();
  session.work_name = name;
}

int SaveSource(Session& session) {
  WindowGuard window(session.screen, OpenFileDialog(session.screen, "SAVE SOURCE TO DISK", "File to write:"));
  for (;;) {
    std::string name;
    if (!PickSource(session.screen, 12, 22, name)) return 0;
    std::string target = platform::ResolveCaseInsensitive(name + ".TXL");
    if (SameFile(target, kWorkSourceName)) {
      ui::ErrorBoxF(session.screen, "Can't open file \"%s\" for write.", (name + ".TXL").c_str());
      continue;
    }
    if (FileExists(target) && !ui::Confirm(session.screen, "File exists, overwrite it?")) continue;
    // The work file is opened first, so that a missing work file never
    // empties the source it would have replaced.
    File work(platform::OpenExisting(kWorkSourceName, "rb"));
    if (!work) {
      ui::ErrorBox(session.screen, "Unable to open work file TXL$WORK.TXL");
      return 0;
    }
    File out(platform::open_file(target, "wb"));
    if (!out) {
      ui::ErrorBoxF(session.screen, "Can't open file \"%s\" for write.", (name + ".TXL").c_str());
      continue;
    }
    if (!CopyBlocks(work.get(), out.get()) || !CloseWritten(out)) {
      ui::ErrorBoxF(session.screen, "Unable to write to file \"%s\"", (name + ".TXL").c_str());
      return 0;
    }
    session.edited = false;
    session.work_name = name;
    return 1;
  }
}

void EditSource(Session& session) {
  std::string editor = EditorName(session);
  if (session.work_name.empty()) {
    WindowGuard window(session.screen, OpenFileDialog(session.screen, "EDIT SOURCE", nullptr));
    if (!ui::Confirm(session.screen, "No file loaded. Create new file?")) return;
    session.screen.PutText("File to create:", 11, 22, 0, ' ', ui::display::kNormal);
    for (;;) {
      std::string name;
      if (!PickSource(session.screen, 12, 22, name)) {
        session.work_name.clear();
        return;
      }
      std::string source = name + ".TXL";
      if (!FileExists(source)) {
        session.work_name = name;
        break;
      }
      if (ui::Confirm(session.screen, "File exists. Overwrite?")) {
        RemoveExisting(source);
        session.work_name = name;
        break;
      }
    }
  }
  ReportSpawnFailure(session.screen,
                     RunEditor(session.screen, editor, platform::ResolveCaseInsensitive(kWorkSourceName)),
                     editor);
  session.edited = true;
  session.screen.MarkScreenDirty();
}

void ViewErrors(Session& session) {
  File errors(platform::OpenExisting(kWorkErrorName, "r"));
  if (!errors) {
    ui::ErrorBox(session.screen, "No error file. COMPILE first.");
    return;
  }
  errors.reset();
  std::string editor = EditorName(session);
  if (!session.first_error) {
    ReportSpawnFailure(session.screen,
                       RunEditor(session.screen, editor, platform::ResolveCaseInsensitive(kWorkErrorName)),
                       editor);
    session.screen.MarkScreenDirty();
    return;
  }
  // The source at its first error: the work copy, or the included file the
  // error is in (edited in place; it is no part of the work copy).
  const std::string file = platform::ResolveCaseInsensitive(session.first_error->file);
  ReportSpawnFailure(session.screen, RunEditor(session.screen, editor, file, session.first_error->line),
                     editor);
  if (SameFile(file, platform::ResolveCaseInsensitive(kWorkSourceName))) session.edited = true;
  session.screen.MarkScreenDirty();
}

void Compile(Session& session) {
  WindowGuard window(session.screen, session.screen.OpenWindow(9, 9, 13, 58, "COMPILE"));
  RemoveExisting(kWorkErrorName);
  session.compiled = false;
  session.error_count = 0;
  session.first_error.reset();
  if (session.work_name.empty()) {
    ui::ErrorBox(session.screen, "No source code. Use READ or EDIT.");
    return;
  }
  std::string object = session.work_name + ".TXC";
  RemoveExisting(object);

  // The exit status is not used: the captured output is the verdict.  The
  // compiler may write to the terminal's error stream, so the screen is
  // repainted afterwards.
  const std::string work_source = platform::ResolveCaseInsensitive(kWorkSourceName);
  std::string compiler;
  for (const std::string& program : CompilerPrograms()) {
    compiler = program;
    if (platform::SpawnAndWait({program, work_source, "-o" + object}, kWorkErrorName).start_error != ENOENT)
      break;
  }
  session.screen.MarkScreenDirty();

  CompileJudgement judgement;
  if (File output{platform::OpenExisting(kWorkErrorName, "r")}) {
    std::string piece;
    while (ReadPiece(output.get(), piece)) {
      PieceJudgement line = AddPiece(judgement, piece);
      switch (line.kind) {
        case PieceKind::kBanner:
          session.screen.PutTextF("Compiler version: %8.8s", 10, 10, 0, ' ', ui::display::kNormal,
                                  line.text.c_str());
          break;
        case PieceKind::kSummary:
          session.screen.PutTextF("%s", 11, 10, 0, ' ', ui::display::kNormal, line.text.c_str());
          break;
        case PieceKind::kWarning:
          ui::ErrorBox(session.screen, line.text.c_str());
          break;
        case PieceKind::kError:
        case PieceKind::kOther:
          break;
      }
    }
  }
  session.compiled = judgement.compiled;
  session.error_count = judgement.errors;
  if (judgement.compiled && judgement.errors != 0)
    session.first_error = LocateFirstError(compiler, work_source, object);
  if (!session.compiled) {
    ui::ErrorBox(session.screen, "Unable to spawn TXL compiler.");
    return;
  }
  if (File check{platform::OpenExisting(object, "rb")}; !check) {
    ui::ErrorBox(session.screen, "No object generated");
    session.error_count = 1;
  }
  if (session.error_count != 0) {
    ui::ErrorBoxF(session.screen, "%d errors and %d warnings found.", session.error_count,
                  judgement.warnings);
    return;
  }
  const char* question =
      judgement.warnings != 0 ? "Compiled with warnings. Download now?" : "Successful compile. Download now?";
  if (!ui::Confirm(session.screen, question)) return;
  if (session.module_link == nullptr) session.module_link = ConfigureLink(session);
  if (session.module_link != nullptr && IdentifyModule(session, "TXL")) DownloadObject(session, object);
}

void Print(const Session& session, const std::string& file_name) {
  File in(platform::OpenExisting(file_name, "r"));
  if (!in) {
    ui::ErrorBoxF(session.screen, "Unable to open %s", file_name.c_str());
    return;
  }
  WindowGuard window(session.screen, OpenFileDialog(session.screen, "PRINT", "Output file:"));
  char output_name[35] = "SYS$PRINT";
  File out;
  for (;;) {
    int key = ui::EditString(
        session.screen, output_name, 12, 22, 34, '_', "A-Z0-9$.\\_~:", "\r\033",
        ui::field::kShowValue | ui::field::kReplace | ui::field::kUpperCase | ui::display::kBright);
    if (key == ui::key::kEsc) return;
    // Never the file being printed: opening it for writing would empty it.
    std::string target = platform::ResolveCaseInsensitive(output_name);
    if (!SameFile(target, file_name)) out.reset(platform::open_file(target, "w"));
    if (out) break;
    ui::ErrorBoxF(session.screen, "Can't open file \"%s\" for write.", output_name);
  }
  WritePrintout(in.get(), out.get(), FormatPrintDate(), session.work_name);
  if (!CloseWritten(out)) ui::ErrorBoxF(session.screen, "Unable to write to file \"%s\"", output_name);
}

void DeleteFile(Session& session) {
  WindowGuard window(session.screen, session.screen.OpenWindow(10, 20, 12, 60, "DELETE FILE"));
  session.screen.PutText("File to delete:", 11, 22, 0, ' ', ui::display::kNormal);
  std::string name;
  while (PickSource(session.screen, 11, 38, name)) {
    std::string source = name + ".TXL";
    std::string object = name + ".TXC";
    if (File f{platform::OpenExisting(source, "r")}) {
      f.reset();
      RemoveExisting(source);
      RemoveExisting(object);
    } else if (File g{platform::OpenExisting(object, "rb")}) {
      g.reset();
      RemoveExisting(object);
    } else {
      ui::ErrorBoxF(session.screen, "Can't find file \"%s\"", name.c_str());
    }
  }
}

}  // namespace txl::utility
