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
namespace {

// ---- Key decoding -------------------------------------------------------

RawKey Extended(std::uint8_t second) {
  const bool function_key = second >= scan::kF1 && second <= scan::kF10;
  return RawKey{function_key ? kExtendedPrefix : kExtendedPrefixE0, second};
}

// The Ctrl form of a cursor-block key, where the PC console has one.
std::uint8_t WithCtrl(std::uint8_t second) {
  switch (second) {
    case scan::kHome:
      return scan::kCtrlHome;
    case scan::kEnd:
      return scan::kCtrlEnd;
    case scan::kLeft:
      return scan::kCtrlLeft;
    case scan::kRight:
      return scan::kCtrlRight;
    case scan::kPageUp:
      return scan::kCtrlPageUp;
    case scan::kPageDown:
      return scan::kCtrlPageDown;
    default:
      return second;
  }
}

// Second code for a letter ending CSI or SS3, 0 when unknown.
std::uint8_t LetterKey(char final) {
  switch (final) {
    case 'A':
      return scan::kUp;
    case 'B':
      return scan::kDown;
    case 'C':
      return scan::kRight;
    case 'D':
      return scan::kLeft;
    case 'H':
      return scan::kHome;
    case 'F':
      return scan::kEnd;
    case 'P':
      return scan::kF1;
    case 'Q':
      return scan::kF1 + 1;
    case 'R':
      return scan::kF1 + 2;
    case 'S':
      return scan::kF1 + 3;
    default:
      return 0;
  }
}

// Second code for "ESC [ n ~" (VT220 numbering), 0 when unknown.
std::uint8_t TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return scan::kHome;
    case 2:
      return scan::kIns;
    case 3:
      return scan::kDel;
    case 4:
    case 8:
      return scan::kEnd;
    case 5:
      return scan::kPageUp;
    case 6:
      return scan::kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<std::uint8_t>(scan::kF1 + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<std::uint8_t>(scan::kF1 + n - 12);
    case 23:
      return scan::kF11;
    case 24:
      return scan::kF12;
    default:
      return 0;
  }
}

enum class Parse { kIncomplete, kKey, kUnknown };

// Parses the escape sequence at the start of `s` (s[0] is ESC, s[1] is '['
// or 'O').  Sets `length` to the bytes it spans.
Parse ParseSequence(const std::string& s, RawKey& key, std::size_t& length) {
  constexpr std::size_t kLongest = 32;
  const bool csi = s[1] == '[';
  if (csi && s.size() >= 3 && s[2] == '[') {  // Linux console F1 to F5
    if (s.size() < 4) return Parse::kIncomplete;
    length = 4;
    if (s[3] < 'A' || s[3] > 'E') return Parse::kUnknown;
    key = Extended(static_cast<std::uint8_t>(scan::kF1 + s[3] - 'A'));
    return Parse::kKey;
  }
  std::size_t i = 2;
  bool private_params = false;
  int params[2] = {0, 0};
  int param_count = 0;
  while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      if (param_count == 0) param_count = 1;
      if (param_count <= 2 && params[param_count - 1] < 10000)
        params[param_count - 1] = params[param_count - 1] * 10 + (c - '0');
    } else if (c == ';') {
      param_count = param_count == 0 ? 2 : param_count + 1;
    } else {
      private_params = true;  // '<', '=', '>', '?', ':': reports, mouse
    }
    ++i;
  }
  while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
  if (i >= s.size()) {
    if (i >= kLongest) {
      length = i;
      return Parse::kUnknown;
    }
    return Parse::kIncomplete;
  }
  const char final = s[i];
  if (final < 0x40 || final > 0x7E) {  // a control byte cuts the sequence
    length = i;
    return Parse::kUnknown;
  }
  length = i + 1;
  if (private_params) return Parse::kUnknown;
  if (!csi && final == 'M') {  // keypad ENTER in application mode
    key = RawKey{13, 0};
    return Parse::kKey;
  }
  const int modifier = param_count >= 2 ? params[1] : 0;
  bool ctrl = modifier > 1 && ((modifier - 1) & 4) != 0;
  std::uint8_t second = 0;
  if (csi && (final == '~' || final == '^' || final == '@' || final == '$')) {
    second = TildeKey(params[0]);
    if (final == '^' || final == '@') ctrl = true;  // rxvt's Ctrl forms
  } else {
    second = LetterKey(final);
  }
  if (second == 0) return Parse::kUnknown;
  key = Extended(ctrl ? WithCtrl(second) : second);
  return Parse::kKey;
}

}  // namespace

void KeyDecoder::Feed(const std::uint8_t* bytes, std::size_t count) {
  pending_.append(reinterpret_cast<const char*>(bytes), count);
}

bool KeyDecoder::Next(RawKey& key, bool flush) {
  while (!pending_.empty()) {
    const auto b = static_cast<std::uint8_t>(pending_[0]);
    if (b != 0x1B) {
      if (b < 0x80) {
        pending_.erase(0, 1);
        key = RawKey{b == 0x7F ? std::uint8_t{8} : b, 0};  // DEL is the Backspace key
        return true;
      }
      const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (pending_.size() < length && !flush) return false;
      char32_t code_point = length == 4 ? b & 0x07 : length == 3 ? b & 0x0F : b & 0x1F;
      bool valid = length > 1 && pending_.size() >= length;
      for (std::size_t i = 1; valid && i < length; ++i) {
        const auto c = static_cast<std::uint8_t>(pending_[i]);
        valid = (c & 0xC0) == 0x80;
        code_point = (code_point << 6) | (c & 0x3F);
      }
      pending_.erase(0, valid ? length : 1);
      key = RawKey{valid ? UnicodeToCp437(code_point) : std::uint8_t{'?'}, 0};
      return true;
    }
    if (pending_.size() == 1) {
      if (!flush) return false;
      pending_.clear();
      key = RawKey{27, 0};
      return true;
    }
    if (pending_[1] == '[' || pending_[1] == 'O') {
      std::size_t length = 0;
      switch (ParseSequence(pending_, key, length)) {
        case Parse::kIncomplete:
          if (!flush) return false;
          break;  // give up: deliver the ESC alone
        case Parse::kKey:
          pending_.erase(0, length);
          return true;
        case Parse::kUnknown:
          pending_.erase(0, length);
          continue;
      }
    }
    pending_.erase(0, 1);  // ESC followed by an ordinary byte (an Alt key)
    key = RawKey{27, 0};
    return true;
  }
  return false;
}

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
  if (pipe(g_wake_pipe) == 0) {
    for (int fd : g_wake_pipe) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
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
    return;
  }
  too_small_ = size.ws_col < kConsoleColumns || size.ws_row < kConsoleRows;
  if (too_small_) {
    char notice[160];
    std::snprintf(notice, sizeof notice,
                  "\033[0m\033[H\033[2JThe terminal is %u x %u; this program needs 80 x 25. "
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
    if (!too_small_) {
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
  if (too_small_) return;
  EmitPosition();
  EmitAttribute();
  out_ += "\033[K";
}

void TerminalConsole::ClearToEndOfScreen() {
  if (too_small_) return;
  EmitPosition();
  EmitAttribute();
  out_ += "\033[J";
}

void TerminalConsole::ShowCursor(bool visible) { cursor_visible_ = visible; }

void TerminalConsole::Beep() { out_ += '\a'; }

void TerminalConsole::Flush() {
  if (!too_small_ && started_) {
    if (cursor_visible_) EmitPosition();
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

}  // namespace txl::platform
