// txldbg's command line: gdb's commands where they fit a TXL program (break,
// run, next, step, finish, continue, until, print, set, watch, info,
// backtrace, list, channel, delete, detach, quit), each command one line, its
// answers written to a stream.  An empty line repeats the last run or list
// command, as in gdb.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "txldbg/target.h"

namespace txl::txldbg {

class Cli {
 public:
  Cli(Target& target, std::ostream& out);
  /// Whether a run should pause (Ctrl-C); checked while the module runs.
  void set_interrupt(std::function<bool()> interrupted) { interrupted_ = std::move(interrupted); }
  /// Runs one command line; false once it was `quit` or `detach`, or the
  /// attached txlsim was lost.
  bool execute(const std::string& line);
  /// 1 once the attached txlsim was lost, else 0.
  int exit_status() const { return lost_ ? 1 : 0; }

 private:
  struct Point {
    bool watch = false;
    std::vector<std::uint32_t> offsets;  // a breakpoint's code
    int watch_number = 0;                // the debugger's
    std::string what;                    // "prog.txl:5", "R[10]"
  };
  bool dispatch(const std::string& command, const std::string& args);
  void cmd_break(const std::string& args);
  void cmd_until(const std::string& args);
  void cmd_delete(const std::string& args);
  void cmd_print(const std::string& args);
  void cmd_set(const std::string& args);
  void cmd_watch(const std::string& args);
  void cmd_info(const std::string& args);
  void cmd_backtrace();
  void cmd_list(const std::string& args);
  void cmd_channel(const std::string& args);
  void cmd_help();
  bool running();
  void go();
  void report(const emu::StopEvent& e);
  /// "LINE<tab>TEXT", after "FILE:LINE" when asked or the file changed
  /// (unless the caller has just named it).
  void show_line(std::uint32_t offset, bool with_file, bool file_shown);
  /// Offsets of "FILE:LINE" or "LINE" (the source); false with a message.
  bool code_of(const std::string& spec, std::vector<std::uint32_t>& offsets, std::string& where);

  Target& target_;
  std::ostream& sink_;
  std::ostringstream out_;  // a command's answer, passed on unless the txlsim was lost
  std::function<bool()> interrupted_;
  int channel_;
  std::map<int, Point> points_;
  int next_point_ = 1;
  std::string repeat_;  // the command an empty line repeats
  int list_file_ = 0;
  int list_next_ = 0;  // the line the next plain `list` starts at (0: around the current line)
  std::string last_file_;
  bool lost_ = false;
};

/// Reads commands with line editing and history on a terminal, else line by
/// line from standard input, until `quit` or the end of input; the exit
/// status.
int run_command_loop(Cli& cli, std::ostream& out);

}  // namespace txl::txldbg
