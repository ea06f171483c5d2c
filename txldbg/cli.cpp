// The command line's commands, one function each, and the stop reports.
#include "txldbg/cli.h"

#include <editline/readline.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "common/parse_number.h"
#include "platform/console_terminal.h"

namespace txl::txldbg {
namespace {

std::string trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

bool number(const std::string& text, long min, long max, long& out) {
  return !text.empty() && parse_long(text.c_str(), min, max, out);
}

// "R[10]" or "F[10]": the kind letter and the register.
bool register_ref(const std::string& text, char& kind, int& reg) {
  const std::string t = trim(text);
  if (t.size() < 4 || (t[0] != 'R' && t[0] != 'r' && t[0] != 'F' && t[0] != 'f') || t[1] != '[' ||
      t.back() != ']')
    return false;
  long n = 0;
  if (!number(trim(t.substr(2, t.size() - 3)), 1, t[0] == 'F' || t[0] == 'f' ? 16383 : 16384, n))
    return false;
  kind = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
  reg = static_cast<int>(n);
  return true;
}

const char* const kHelp =
    "break FILE:LINE | LINE   stop there (b)\n"
    "delete [N]               remove breakpoint or watchpoint N, or all\n"
    "run                      start the channel from its beginning (r);\n"
    "                         attached to a txlsim: continue\n"
    "continue                 go on (c)\n"
    "next                     to the next line, over GOSUB (n)\n"
    "step                     to the next line, into GOSUB (s)\n"
    "finish                   until the GOSUB returns\n"
    "stepi                    one machine instruction (si)\n"
    "until FILE:LINE | LINE   run to that line (advance)\n"
    "print R[n] | F[n]        a register's value (p)\n"
    "set R[n] = VALUE         force a register\n"
    "watch R[n] [== VALUE]    stop when it changes (or takes VALUE)\n"
    "info channels            what each channel is at\n"
    "info breakpoints         breakpoints and watchpoints\n"
    "info registers           the channel's processor registers\n"
    "backtrace                the GOSUB chain (bt)\n"
    "list [FILE:]LINE         source lines (l)\n"
    "channel N                debug channel N (thread)\n"
    "detach                   leave the attached txlsim running\n"
    "quit                     leave (q)\n";

}  // namespace

Cli::Cli(Target& target, std::ostream& out) : target_(target), sink_(out), channel_(target.channel()) {}

bool Cli::execute(const std::string& input) {
  std::string line = trim(input);
  if (line.empty()) line = repeat_;
  if (line.empty()) return true;
  const std::size_t space = line.find_first_of(" \t");
  const std::string command = line.substr(0, space);
  const std::string args = space == std::string::npos ? "" : trim(line.substr(space));
  out_.str("");
  const bool go_on = dispatch(command, args);
  if (go_on && !target_.lost().empty()) {
    // What the command found out is made of values that never came.
    sink_ << "Lost the connection to txlsim: " << target_.lost() << ".\n" << std::flush;
    lost_ = true;
    return false;
  }
  sink_ << out_.str() << std::flush;
  return go_on;
}

bool Cli::dispatch(const std::string& c, const std::string& args) {
  repeat_.clear();
  if (c == "quit" || c == "q") return false;
  if (c == "detach") {
    if (!target_.attached()) {
      out_ << "Not attached to a txlsim (the module is txldbg's own).\n";
      return true;
    }
    target_.detach();
    out_ << "Detached from txlsim; its module runs on.\n";
    return false;
  }
  if (c == "break" || c == "b") {
    cmd_break(args);
  } else if (c == "delete" || c == "d") {
    cmd_delete(args);
  } else if ((c == "run" || c == "r") && !target_.attached()) {
    target_.start();
    go();
  } else if (c == "continue" || c == "c" || c == "run" || c == "r") {
    if (running()) {
      target_.resume(channel_);
      go();
    }
  } else if (c == "next" || c == "n" || c == "step" || c == "s" || c == "finish" || c == "stepi" ||
             c == "si") {
    if (running()) {
      const emu::Step how = c[0] == 'n'                 ? emu::Step::kOver
                            : c == "finish"             ? emu::Step::kOut
                            : c == "stepi" || c == "si" ? emu::Step::kInstruction
                                                        : emu::Step::kInto;
      target_.step(channel_, how);
      go();
      repeat_ = c;
    }
  } else if (c == "until" || c == "advance" || c == "u") {
    cmd_until(args);
  } else if (c == "print" || c == "p") {
    cmd_print(args);
  } else if (c == "set") {
    cmd_set(args);
  } else if (c == "watch") {
    cmd_watch(args);
  } else if (c == "info" || c == "i") {
    cmd_info(args);
  } else if (c == "backtrace" || c == "bt" || c == "where") {
    cmd_backtrace();
  } else if (c == "list" || c == "l") {
    cmd_list(args);
    repeat_ = "list";
  } else if (c == "channel" || c == "thread") {
    cmd_channel(args);
  } else if (c == "help" || c == "h") {
    cmd_help();
  } else {
    out_ << "Undefined command: \"" << c << "\".  Try \"help\".\n";
  }
  return true;
}

bool Cli::running() {
  using State = emu::ChannelStatus::State;
  const State state = target_.status(channel_).state;
  if (target_.started() && state != State::kIdle && state != State::kHalted && state != State::kFaulted)
    return true;
  out_ << "The program is not being run.\n";
  return false;
}

void Cli::go() {
  list_next_ = 0;
  const std::vector<emu::StopEvent> events = target_.run(interrupted_);
  for (const emu::StopEvent& e : events) report(e);
  if (events.empty() && target_.lost().empty())
    out_ << "Channel " << channel_ << ": " << emu::status_text(target_.status(channel_)) << ".\n";
}

void Cli::show_line(std::uint32_t offset, bool with_file, bool file_shown) {
  const Program& p = target_.program();
  const LineRecord* r = p.has_lines ? p.lines.record_at(offset) : nullptr;
  if (r == nullptr) {
    out_ << "offset " << offset << "\n";
    return;
  }
  const std::string& file = p.lines.files[static_cast<std::size_t>(r->file)];
  if (!file_shown && (with_file || file != last_file_)) out_ << file << ":" << r->file_line << "\n";
  last_file_ = file;
  out_ << r->file_line << "\t" << target_.source_text(r->file, r->file_line) << "\n";
  list_file_ = r->file;
}

void Cli::report(const emu::StopEvent& e) {
  using Kind = emu::StopEvent::Kind;
  if (e.channel != channel_) out_ << "[channel " << e.channel << "] ";
  switch (e.kind) {
    case Kind::kBreakpoint: {
      int number = 0;
      for (const auto& [n, p] : points_)
        for (auto o : p.offsets)
          if (o == e.offset && number == 0) number = n;
      if (number == 0) {  // until: reported as a step
        show_line(e.offset, false, false);
        break;
      }
      out_ << "Breakpoint " << number << ", " << target_.place(e.offset) << "\n";
      show_line(e.offset, false, true);
      break;
    }
    case Kind::kStep:
      show_line(e.offset, false, false);
      break;
    case Kind::kPause:
      out_ << "Paused, " << target_.place(e.offset) << "\n";
      show_line(e.offset, false, true);
      break;
    case Kind::kWatch: {
      int number = 0;
      for (const auto& [n, p] : points_)
        if (p.watch && p.watch_number == e.watch) number = n;
      out_ << "\nWatchpoint " << number << ": R[" << e.reg << "]\n\nOld value = " << e.old_value
           << "\nNew value = " << e.new_value << "\n";
      show_line(e.offset, true, false);
      break;
    }
    case Kind::kHalted:
      out_ << "Channel " << e.channel << " halted at " << target_.place(e.offset) << ".\n";
      break;
    case Kind::kFaulted:
      out_ << "Channel " << e.channel << " faulted: " << static_cast<int>(e.fault) << " ("
           << emu::fault_text(e.fault) << ") at " << target_.place(e.offset) << ".\n";
      break;
  }
}

bool Cli::code_of(const std::string& spec, std::vector<std::uint32_t>& offsets, std::string& where) {
  const Program& p = target_.program();
  if (!p.has_lines) {
    out_ << "No line table for this program (compile it with -M).\n";
    return false;
  }
  std::string file = p.lines.files.empty() ? "" : p.lines.files[0];
  std::string line_text = spec;
  if (const std::size_t colon = spec.rfind(':'); colon != std::string::npos) {
    file = trim(spec.substr(0, colon));
    line_text = trim(spec.substr(colon + 1));
  }
  long line = 0;
  if (!number(line_text, 1, 1000000, line)) {
    out_ << "Bad line \"" << spec << "\": give FILE:LINE or LINE.\n";
    return false;
  }
  offsets = p.lines.offsets_of(file, static_cast<int>(line));
  if (offsets.empty()) {
    out_ << "No line " << line << " in file \"" << file << "\".\n";
    return false;
  }
  where = p.lines.place(offsets[0]);
  return true;
}

void Cli::cmd_break(const std::string& args) {
  std::vector<std::uint32_t> offsets;
  std::string where;
  if (args.empty()) {
    const emu::ChannelStatus s = target_.status(channel_);
    if (!s.has_code) {
      out_ << "No default breakpoint: the channel is not in its code.\n";
      return;
    }
    offsets = {s.offset};
    where = target_.place(s.offset);
  } else if (!code_of(args, offsets, where)) {
    return;
  }
  for (auto o : offsets) target_.add_breakpoint(channel_, o);
  const int n = next_point_++;
  points_[n] = {false, offsets, 0, where};
  out_ << "Breakpoint " << n << " at " << where << "\n";
}

void Cli::cmd_until(const std::string& args) {
  std::vector<std::uint32_t> offsets;
  std::string where;
  if (!running() || !code_of(args, offsets, where)) return;
  target_.run_to(channel_, offsets[0]);
  go();
}

void Cli::cmd_delete(const std::string& args) {
  auto remove = [this](const Point& p) {
    if (p.watch) {
      target_.remove_watch(p.watch_number);
      return;
    }
    for (auto o : p.offsets) {
      bool shared = false;  // another breakpoint on the same code keeps it
      for (const auto& [n, q] : points_)
        if (&q != &p && !q.watch)
          for (auto qo : q.offsets) shared = shared || qo == o;
      if (!shared) target_.remove_breakpoint(channel_, o);
    }
  };
  if (args.empty()) {
    for (auto& [n, p] : points_) remove(p);
    points_.clear();
    target_.clear_breakpoints(channel_);
    return;
  }
  long n = 0;
  if (!number(args, 1, 1000000, n) || !points_.contains(static_cast<int>(n))) {
    out_ << "No breakpoint number " << args << ".\n";
    return;
  }
  remove(points_[static_cast<int>(n)]);
  points_.erase(static_cast<int>(n));
}

void Cli::cmd_print(const std::string& args) {
  char kind = 0;
  int reg = 0;
  if (!register_ref(args, kind, reg)) {
    out_ << "Cannot print \"" << args << "\": give R[n] or F[n].\n";
    return;
  }
  Target& d = target_;
  if (kind == 'R') {
    out_ << "R[" << reg << "] = " << static_cast<std::int16_t>(d.read_register(reg)) << "\n";
    return;
  }
  const std::uint32_t bits =
      static_cast<std::uint32_t>(d.read_register(reg + 1)) << 16 | d.read_register(reg);
  std::ostringstream v;
  v << std::bit_cast<float>(bits);
  out_ << "F[" << reg << "] = " << v.str() << "\n";
}

void Cli::cmd_set(const std::string& args) {
  std::string rest = args;
  if (rest.rfind("var ", 0) == 0 || rest.rfind("variable ", 0) == 0) rest = trim(rest.substr(rest.find(' ')));
  const std::size_t eq = rest.find('=');
  char kind = 0;
  int reg = 0;
  long value = 0;
  if (eq == std::string::npos || !register_ref(rest.substr(0, eq), kind, reg) || kind != 'R' ||
      !number(trim(rest.substr(eq + 1)), -32768, 65535, value)) {
    out_ << "Bad set \"" << args << "\": give set R[n] = VALUE (-32768..65535).\n";
    return;
  }
  target_.write_register(reg, static_cast<std::uint16_t>(value));
}

void Cli::cmd_watch(const std::string& args) {
  std::string ref = args;
  std::optional<std::uint16_t> equals;
  if (const std::size_t eq = args.find("=="); eq != std::string::npos) {
    long value = 0;
    if (!number(trim(args.substr(eq + 2)), -32768, 65535, value)) {
      out_ << "Bad watch \"" << args << "\": give watch R[n] [== VALUE].\n";
      return;
    }
    equals = static_cast<std::uint16_t>(value);
    ref = args.substr(0, eq);
  }
  char kind = 0;
  int reg = 0;
  if (!register_ref(ref, kind, reg) || kind != 'R') {
    out_ << "Bad watch \"" << args << "\": give watch R[n] [== VALUE].\n";
    return;
  }
  const int n = next_point_++;
  points_[n] = {true, {}, target_.add_watch(reg, equals), "R[" + std::to_string(reg) + "]"};
  out_ << "Watchpoint " << n << ": R[" << reg << "]";
  if (equals) out_ << " == " << static_cast<std::int16_t>(*equals);
  out_ << "\n";
}

void Cli::cmd_info(const std::string& args) {
  Target& d = target_;
  if (args == "channels" || args == "threads") {
    for (int ch = 1; ch <= emu::kChannels; ++ch) {
      const emu::ChannelStatus s = d.status(ch);
      std::string text = emu::status_text(s);
      // The program's channel names its place by file and line.
      using State = emu::ChannelStatus::State;
      if (ch == target_.channel() && s.has_code) {
        if (s.state == State::kHalted || s.state == State::kFaulted)
          text = text.substr(0, text.rfind(" at line "));
        text += " at " + target_.place(s.offset);
      }
      out_ << (ch == channel_ ? "* " : "  ") << ch << "  " << text << "\n";
    }
  } else if (args == "breakpoints" || args == "break" || args == "watchpoints") {
    if (points_.empty()) out_ << "No breakpoints or watchpoints.\n";
    for (const auto& [n, p] : points_)
      out_ << n << "  " << (p.watch ? "watchpoint " : "breakpoint ") << p.what << "\n";
  } else if (args == "registers" || args == "reg") {
    const emu::CpuContext c = d.context(channel_);
    std::ostringstream s;
    s << std::hex;
    for (int i = 0; i < 8; ++i) s << "d" << i << " 0x" << c.d[i] << (i % 4 == 3 ? "\n" : "  ");
    for (int i = 0; i < 8; ++i) s << "a" << i << " 0x" << c.a[i] << (i % 4 == 3 ? "\n" : "  ");
    s << "pc 0x" << c.pc << "\n";
    out_ << s.str();
  } else {
    out_ << "info channels | breakpoints | registers\n";
  }
}

void Cli::cmd_backtrace() {
  const std::vector<std::uint32_t> chain = target_.call_chain(channel_);
  if (chain.empty()) {
    out_ << "No stack.\n";
    return;
  }
  for (std::size_t i = 0; i < chain.size(); ++i) out_ << "#" << i << "  " << target_.place(chain[i]) << "\n";
}

void Cli::cmd_list(const std::string& args) {
  const Program& p = target_.program();
  if (!p.has_lines) {
    out_ << "No line table for this program (compile it with -M).\n";
    return;
  }
  int centre = 0;
  if (!args.empty()) {
    std::vector<std::uint32_t> offsets;
    std::string where;
    std::string file = p.lines.files[0];
    std::string line_text = args;
    if (const std::size_t colon = args.rfind(':'); colon != std::string::npos) {
      file = trim(args.substr(0, colon));
      line_text = trim(args.substr(colon + 1));
    }
    long line = 0;
    int index = -1;
    for (std::size_t i = 0; i < p.lines.files.size() && index < 0; ++i)
      if (p.lines.files[i] == file || std::filesystem::path(p.lines.files[i]).filename() == file)
        index = static_cast<int>(i);
    if (index < 0 || !number(line_text, 1, 1000000, line)) {
      out_ << "Bad list \"" << args << "\": give [FILE:]LINE.\n";
      return;
    }
    list_file_ = index;
    centre = static_cast<int>(line);
  } else if (list_next_ == 0) {
    const emu::ChannelStatus s = target_.status(channel_);
    const LineRecord* r = s.has_code ? p.lines.record_at(s.offset) : nullptr;
    if (r != nullptr) {
      list_file_ = r->file;
      centre = r->file_line;
    } else {
      centre = 5;
      list_file_ = 0;
    }
  }
  int first = centre != 0 ? std::max(1, centre - 5) : list_next_;
  const int size = target_.source_size(list_file_);
  if (first > size) {
    out_ << "Line number " << first << " out of range; \""
         << p.lines.files[static_cast<std::size_t>(list_file_)] << "\" has " << size << " lines.\n";
    return;
  }
  const int last = std::min(size, first + 9);
  for (int l = first; l <= last; ++l) out_ << l << "\t" << target_.source_text(list_file_, l) << "\n";
  list_next_ = last + 1;
}

void Cli::cmd_channel(const std::string& args) {
  long n = 0;
  if (!number(args, 1, emu::kChannels, n)) {
    out_ << "Give a channel 1..4.\n";
    return;
  }
  channel_ = static_cast<int>(n);
  out_ << "[Switching to channel " << n << "]\n";
}

void Cli::cmd_help() { out_ << kHelp; }

int run_command_loop(Cli& cli, std::ostream& out) {
  const char* const prompt = "(txldbg) ";
  if (platform::StandardStreamsAreTerminal()) {
    for (;;) {
      char* text = readline(prompt);
      if (text == nullptr) break;
      const std::string line = text;
      std::free(text);
      if (!trim(line).empty()) add_history(line.c_str());
      if (!cli.execute(line)) return cli.exit_status();
    }
    out << "\n";
    return 0;
  }
  for (std::string line; out << prompt << std::flush, std::getline(std::cin, line);)
    if (!cli.execute(line)) return cli.exit_status();
  return 0;
}

}  // namespace txl::txldbg
