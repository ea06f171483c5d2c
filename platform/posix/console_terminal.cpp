// Terminal back end of the console; see console_terminal.h for the design.
#include "platform/console_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console_cp437.h"

namespace txl::platform {

// ---- Restoring the terminal from signal handlers and exit() ------------

namespace {

constexpr char kEnterSequence[] = "\033[?1049h\033[?7l\033[?1l\033>";
constexpr char kLeaveSequence[] = "\033[0m\033[?7h\033[0 q\033[?25h\033[?1049l";

// The one active terminal, as plain data a signal handler may read.
struct ActiveTerminal {
  volatile sig_atomic_t active = 0;
  int in_fd = -1;
  int out_fd = -1;
  bool has_termios = false;
  termios saved{};
};
ActiveTerminal g_active;
volatile sig_atomic_t g_resized = 0;
int g_wake_pipe[2] = {-1, -1};

void GiveTerminalBack() {
  if (!g_active.active) return;
  g_active.active = 0;
  ssize_t ignored = write(g_active.out_fd, kLeaveSequence, sizeof kLeaveSequence - 1);
  (void)ignored;
  if (g_active.has_termios) tcsetattr(g_active.in_fd, TCSANOW, &g_active.saved);
}

void OnFatalSignal(int signal_number) {
  GiveTerminalBack();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void OnResize(int) {
  g_resized = 1;
  if (g_wake_pipe[1] >= 0) {
    const char byte = 1;
    ssize_t ignored = write(g_wake_pipe[1], &byte, 1);
    (void)ignored;
  }
}

void InstallHandlersOnce() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Close-on-exec: the editor and the compiler are started while it is open.
  if (pipe2(g_wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) g_wake_pipe[0] = g_wake_pipe[1] = -1;
  std::atexit(GiveTerminalBack);
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnFatalSignal;
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT}) sigaction(s, &action, nullptr);
  action.sa_handler = OnResize;
  sigaction(SIGWINCH, &action, nullptr);
}

bool LocaleIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string v(value);
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos;
  }
  return false;
}

bool TerminalIsMonochrome() {
  if (const char* no_colour = std::getenv("NO_COLOR"); no_colour != nullptr && *no_colour != '\0')
    return true;
  const char* term = std::getenv("TERM");
  if (term == nullptr) return true;
  const std::string t(term);
  return t.empty() || t == "dumb" || t == "vt100" || t == "vt102" || t == "vt220" ||
         (t.size() > 5 && t.compare(t.size() - 5, 5, "-mono") == 0);
}

// PC colour number (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey) to the ECMA-48 colour number.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

// ---- TerminalConsole ----------------------------------------------------

TerminalConsole::TerminalConsole(int in_fd, int out_fd, Colours colours) : in_fd_(in_fd), out_fd_(out_fd) {
  monochrome_ = colours == Colours::kMonochrome || (colours == Colours::kAuto && TerminalIsMonochrome());
  utf8_ = LocaleIsUtf8();
  is_tty_ = isatty(in_fd_) != 0 && tcgetattr(in_fd_, &saved_termios_) == 0;
  InstallHandlersOnce();
  Start();
}

TerminalConsole::~TerminalConsole() { Stop(); }

void TerminalConsole::ApplyTermios() {
  if (!is_tty_) return;
  termios raw = saved_termios_;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | INPCK | PARMRK);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  if (signal_keys_as_chars_) {
    raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  } else {
    raw.c_lflag |= ISIG;
  }
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;  // a stopped full-screen program would leave the terminal raw
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(in_fd_, TCSANOW, &raw);
}

void TerminalConsole::Start() {
  if (started_) return;
  started_ = true;
  ApplyTermios();
  g_active.in_fd = in_fd_;
  g_active.out_fd = out_fd_;
  g_active.has_termios = is_tty_;
  g_active.saved = saved_termios_;
  g_active.active = 1;
  out_ += kEnterSequence;
  ForgetTerminalState();
  CheckSize();
  attribute_ = 0x17;
  if (!too_small_) {
    out_ += "\033[H";
    term_row_ = term_column_ = 0;
    EmitAttribute();
    out_ += "\033[2J";
  }
  EmitCursor();
  Flush();
}

void TerminalConsole::Stop() {
  if (!started_) return;
  started_ = false;
  Flush();
  g_active.out_fd = out_fd_;
  GiveTerminalBack();
  bytes_written_ += sizeof kLeaveSequence - 1;
}

void TerminalConsole::Suspend() { Stop(); }

void TerminalConsole::Resume() { Start(); }

void TerminalConsole::ForgetTerminalState() {
  term_row_ = term_column_ = -1;
  term_attribute_ = -1;
  term_cursor_ = -1;
  term_shape_ = -1;
}

void TerminalConsole::CheckSize() {
  winsize size{};
  if (ioctl(out_fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    too_small_ = false;  // not a terminal that knows its size: assume it fits
    visible_rows_ = kConsoleRows;
    return;
  }
  // 24 rows (the usual default of terminal windows) show everything but the
  // last row, which holds only help and passing messages.
  too_small_ = size.ws_col < kConsoleColumns || size.ws_row < kConsoleRows - 1;
  visible_rows_ = size.ws_row < kConsoleRows ? kConsoleRows - 1 : kConsoleRows;
  if (too_small_) {
    char notice[160];
    std::snprintf(notice, sizeof notice,
                  "\033[0m\033[H\033[2JThe terminal is %u x %u; this program needs 80 x 24. "
                  "Please enlarge it.",
                  static_cast<unsigned>(size.ws_col), static_cast<unsigned>(size.ws_row));
    out_ += notice;
    ForgetTerminalState();
  }
}

void TerminalConsole::MoveTo(int row, int column) {
  row_ = row < 0 ? 0 : row >= kConsoleRows ? kConsoleRows - 1 : row;
  column_ = column < 0 ? 0 : column >= kConsoleColumns ? kConsoleColumns - 1 : column;
}

void TerminalConsole::SetAttribute(std::uint8_t attribute) { attribute_ = attribute; }

void TerminalConsole::EmitPosition() {
  if (term_row_ == row_ && term_column_ == column_) return;
  char sequence[32];
  if (column_ == 0) {
    std::snprintf(sequence, sizeof sequence, "\033[%dH", row_ + 1);
  } else {
    std::snprintf(sequence, sizeof sequence, "\033[%d;%dH", row_ + 1, column_ + 1);
  }
  out_ += sequence;
  term_row_ = row_;
  term_column_ = column_;
}

void TerminalConsole::EmitAttribute() {
  if (term_attribute_ == attribute_) return;
  term_attribute_ = attribute_;
  const int foreground = attribute_ & 0x0F;
  const int background = (attribute_ >> 4) & 0x07;
  char sequence[32];
  if (monochrome_) {
    // Light backgrounds become inverse, bright foregrounds bold and red
    // foregrounds (the alert codes) underlined as well.
    std::snprintf(sequence, sizeof sequence, "\033[0%s%s%sm", background > 1 ? ";7" : "",
                  foreground >= 8 ? ";1" : "", (foreground & 7) == 4 ? ";4" : "");
  } else {
    std::snprintf(sequence, sizeof sequence, "\033[0;%d;%dm",
                  foreground >= 8 ? 90 + kPcToAnsi[foreground - 8] : 30 + kPcToAnsi[foreground],
                  40 + kPcToAnsi[background]);
  }
  out_ += sequence;
}

void TerminalConsole::EmitCursor() {
  // DECSCUSR: 4 a steady underline, 2 a steady block.  It is sent only
  // while the cursor shows, so a program that never edits a field never
  // changes the user's cursor.
  if (cursor_visible_ && term_shape_ != static_cast<int>(cursor_shape_)) {
    term_shape_ = static_cast<int>(cursor_shape_);
    out_ += cursor_shape_ == CursorShape::kBlock ? "\033[2 q" : "\033[4 q";
  }
  if (term_cursor_ == static_cast<int>(cursor_visible_)) return;
  term_cursor_ = cursor_visible_;
  out_ += cursor_visible_ ? "\033[?25h" : "\033[?25l";
}

void TerminalConsole::Write(const std::uint8_t* chars, std::size_t count) {
  for (std::size_t i = 0; i < count && row_ < kConsoleRows; ++i) {
    if (!too_small_ && row_ < visible_rows_) {
      EmitPosition();
      EmitAttribute();
      const std::uint8_t c = chars[i];
      if (!utf8_) {
        out_ += Cp437ToAscii(c);
      } else if (c >= 0x20 && c < 0x7F) {
        out_ += static_cast<char>(c);
      } else {
        const char16_t u = kCp437ToUnicode[c];
        if (u < 0x800) {
          out_ += static_cast<char>(0xC0 | (u >> 6));
        } else {
          out_ += static_cast<char>(0xE0 | (u >> 12));
          out_ += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        }
        out_ += static_cast<char>(0x80 | (u & 0x3F));
      }
      ++term_column_;
    }
    if (++column_ == kConsoleColumns) {  // no autowrap: the next row is positioned explicitly
      column_ = 0;
      ++row_;
      term_row_ = term_column_ = -1;
    }
  }
  if (row_ >= kConsoleRows) {  // the last cell was written; stay on it
    row_ = kConsoleRows - 1;
    column_ = kConsoleColumns - 1;
  }
}

void TerminalConsole::ClearToEndOfRow() {
  if (too_small_ || row_ >= visible_rows_) return;
  EmitPosition();
  EmitAttribute();
  out_ += "\033[K";
}

void TerminalConsole::ClearToEndOfScreen() {
  if (too_small_ || row_ >= visible_rows_) return;
  EmitPosition();
  EmitAttribute();
  out_ += "\033[J";
}

void TerminalConsole::ShowCursor(bool visible) { cursor_visible_ = visible; }

void TerminalConsole::Beep() { out_ += '\a'; }

void TerminalConsole::Flush() {
  if (!too_small_ && started_) {
    if (cursor_visible_ && row_ < visible_rows_) EmitPosition();
    EmitCursor();
  }
  std::size_t done = 0;
  while (done < out_.size()) {
    const ssize_t n = write(out_fd_, out_.data() + done, out_.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{out_fd_, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      break;  // the terminal is gone; nothing more can be shown
    }
  }
  bytes_written_ += done;
  out_.clear();
}

void TerminalConsole::SetSignalKeysAsCharacters(bool on) {
  signal_keys_as_chars_ = on;
  ApplyTermios();
}

InputEvent TerminalConsole::ReadInput(int timeout_ms, RawKey& key) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    if (g_resized) {
      g_resized = 0;
      char drain[16];
      while (read(g_wake_pipe[0], drain, sizeof drain) > 0) {
      }
      CheckSize();
      if (!too_small_) {
        ForgetTerminalState();
        out_ += "\033[0m\033[H\033[2J";
      }
      Flush();
      return InputEvent::kResize;
    }
    if (decoder_.Next(key, false)) return InputEvent::kKey;
    Flush();
    int wait_ms = -1;
    if (decoder_.HasPending()) {
      wait_ms = kEscapeWaitMs;
    } else if (timeout_ms >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait_ms = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
    const int ready = poll(fds, g_wake_pipe[0] >= 0 ? 2 : 1, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return InputEvent::kNone;
    }
    if (ready == 0) {
      if (decoder_.HasPending()) {
        if (decoder_.Next(key, true)) return InputEvent::kKey;
        continue;
      }
      return InputEvent::kNone;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      std::uint8_t bytes[64];
      const ssize_t n = read(in_fd_, bytes, sizeof bytes);
      if (n > 0) {
        decoder_.Feed(bytes, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The keyboard is gone (terminal closed): nothing can be asked any
        // more, so end as a hang-up would.
        Stop();
        std::fputs("Console input closed.\n", stderr);
        std::exit(1);
      }
    }
  }
}

bool StandardStreamsAreTerminal() { return isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0; }

std::unique_ptr<Console> OpenUserConsole() {
  return std::make_unique<TerminalConsole>(STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace txl::platform
