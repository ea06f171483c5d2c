#include "utility/editor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/process.h"
#include "ui/box.h"
#include "ui/screen.h"

namespace txl::utility {

namespace {

std::string Lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// True for an editor that opens its file at a line given as "+LINE" before
// it, judged by the program's own name.
bool TakesLineArgument(std::string_view program) {
  if (const std::size_t slash = program.rfind('/'); slash != std::string_view::npos)
    program.remove_prefix(slash + 1);
  std::string name = Lower(program);
  if (name.ends_with(".com") || name.ends_with(".exe")) name.resize(name.size() - 4);
  return name == "vi" || name == "vim" || name == "nvim" || name == "nano" || name == "emacs";
}

// Appends the file (after "+LINE" when the editor takes it) to a command.
std::vector<std::string> WithFile(std::vector<std::string> command, const std::string& file, int line) {
  if (line > 0 && TakesLineArgument(command.front())) command.push_back("+" + std::to_string(line));
  command.push_back(file);
  return command;
}

}  // namespace

std::vector<std::vector<std::string>> EditorCommands(std::string_view editor_path, const char* visual,
                                                     const char* editor, const std::string& file, int line) {
  std::string name = editor_path.empty() ? std::string("EDIT") : std::string(editor_path);
  std::string lower = Lower(name);
  std::vector<std::vector<std::string>> commands;
  if (lower == "edit" || lower == "edit.com") {
    std::vector<std::string> words;
    if (visual != nullptr) words = SplitWords(visual);
    if (words.empty() && editor != nullptr) words = SplitWords(editor);
    if (words.empty()) words = {platform::kSystemEditor};
    commands.push_back(WithFile(words, file, line));
    return commands;
  }
  commands.push_back(WithFile({name}, file, line));
  if (lower.ends_with(".com") || lower.ends_with(".exe")) lower.resize(lower.size() - 4);
  if (lower != name && !lower.empty()) commands.push_back(WithFile({lower}, file, line));
  return commands;
}

int RunEditor(ui::Screen& screen, std::string_view editor_path, const std::string& file, int line) {
  platform::SpawnResult result;
  screen.SuspendScreen();
  for (const std::vector<std::string>& command :
       EditorCommands(editor_path, std::getenv("VISUAL"), std::getenv("EDITOR"), file, line)) {
    result = platform::SpawnAndWait(command, "");
    if (result.start_error != ENOENT) break;
  }
  screen.ResumeScreen();
  if (result.start_error == EACCES) return ENOEXEC;
  return result.start_error != 0 ? result.start_error : result.exit_status;
}

std::string SpawnFailureText(int result, std::string_view editor_path) {
  std::string name(editor_path);
  char text[160];
  switch (result) {
    case 0:
      return {};
    case 2:
      std::snprintf(text, sizeof text, "Can't access editor %s", name.c_str());
      break;
    case 8:
      std::snprintf(text, sizeof text, "Editor %s is not executable", name.c_str());
      break;
    case 12:
      std::snprintf(text, sizeof text, "Insufficient conventional memory to spawn %s", name.c_str());
      break;
    default:
      std::snprintf(text, sizeof text, "Error spawning %s status=%d", name.c_str(), result);
      break;
  }
  return text;
}

void ReportSpawnFailure(ui::Screen& screen, int result, std::string_view editor_path) {
  std::string text = SpawnFailureText(result, editor_path);
  if (!text.empty()) ui::ErrorBox(screen, text.c_str());
}

}  // namespace txl::utility
