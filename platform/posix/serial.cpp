// Linux implementation of platform/serial.h: termios, modem-control ioctls,
// poll with an eventfd for wake-ups, and pseudo-terminals for txlsim and the
// tests.
#include "platform/serial.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "platform/serial_speed.h"

namespace txl::platform {
namespace {

// A failed write is retried after this pause.
constexpr auto kWriteRetryPause = std::chrono::milliseconds(50);

// Unix98 pseudo-terminal slaves have majors 136..143.
bool is_pseudo_terminal(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return m >= 136 && m <= 143;
}

void make_raw(termios& tio) {
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
}

tcflag_t size_flag(unsigned data_bits) {
  switch (data_bits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

void apply_format(termios& tio, const LineSettings& s) {
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  tio.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
  tio.c_cflag |= size_flag(s.data_bits);
  switch (s.parity) {
    case Parity::kNone:
      break;
    case Parity::kEven:
      tio.c_cflag |= PARENB;
      break;
    case Parity::kOdd:
      tio.c_cflag |= PARENB | PARODD;
      break;
    case Parity::kSpace:
      tio.c_cflag |= PARENB | CMSPAR;
      break;
    case Parity::kMark:
      tio.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
  }
  if (s.parity != Parity::kNone) tio.c_iflag |= INPCK;
  if (s.stop_bits == 2) tio.c_cflag |= CSTOPB;
  if (s.cts_flow) tio.c_cflag |= CRTSCTS;
  if (s.xon_xoff) tio.c_iflag |= IXON | IXOFF;
}

}  // namespace

unsigned standard_speed(unsigned baud) {
  static constexpr struct {
    unsigned baud;
    speed_t speed;
  } kSpeeds[] = {{50, B50},       {75, B75},         {110, B110},       {135, B134},       {150, B150},
                 {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
                 {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
                 {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
  for (const auto& s : kSpeeds) {
    if (s.baud == baud) return s.speed;
  }
  return 0;
}

unsigned bits_per_char(const LineSettings& s) {
  return 1 + s.data_bits + (s.parity == Parity::kNone ? 0 : 1) + (s.stop_bits == 2 ? 2 : 1);
}

int serial_open(const std::string& path, SerialPort& port, bool exclusive) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  if (!isatty(fd)) {
    ::close(fd);
    return ENOTTY;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    return e;
  }
  if (exclusive && ioctl(fd, TIOCEXCL) != 0) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  termios tio{};
  if (tcgetattr(fd, &tio) == 0) {
    make_raw(tio);
    tcsetattr(fd, TCSANOW, &tio);
  }
  // Bytes that arrived while nobody had the port open (a module still
  // enquiring after its last master went away) belong to nobody.
  tcflush(fd, TCIOFLUSH);
  port = SerialPort{};
  port.fd = fd;
  port.exclusive = exclusive;
  port.pseudo_terminal = is_pseudo_terminal(fd);
  return 0;
}

int serial_close(SerialPort& port) {
  if (port.fd < 0) return EBADF;
  if (port.rts_toggle && !port.rs485) serial_set_rts(port, false);
  // The exclusive mark belongs to the terminal, not to this descriptor: a
  // pseudo-terminal whose slave another process keeps open would stay
  // locked for the next open.
  if (port.exclusive) ioctl(port.fd, TIOCNXCL);
  const int r = ::close(port.fd);
  port.fd = -1;
  return r == 0 ? 0 : errno;
}

int serial_configure(SerialPort& port, const LineSettings& settings) {
  termios tio{};
  if (tcgetattr(port.fd, &tio) != 0) return errno;
  make_raw(tio);
  if (settings.baud == 0) return EINVAL;
  const speed_t speed = static_cast<speed_t>(standard_speed(settings.baud));
  if (speed != 0) {
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
  }
  if (tcsetattr(port.fd, TCSANOW, &tio) != 0) return errno;
  if (speed == 0) {
    const int e = set_custom_speed(port.fd, settings.baud);
    if (e != 0) return e;
    if (tcgetattr(port.fd, &tio) != 0) return errno;
  }
  termios formatted = tio;
  apply_format(formatted, settings);
  if (tcsetattr(port.fd, TCSANOW, &formatted) != 0) {
    const int e = errno;
    if (!port.pseudo_terminal) return e;
    // A pseudo-terminal carries no parity: keep what it accepts.
    LineSettings plain = settings;
    plain.parity = Parity::kNone;
    plain.data_bits = 8;
    formatted = tio;
    apply_format(formatted, plain);
    if (tcsetattr(port.fd, TCSANOW, &formatted) != 0) return errno;
  }
  port.baud = settings.baud;
  port.bits_per_char = bits_per_char(settings);
  return 0;
}

int serial_read_format(const SerialPort& port, LineSettings& settings) {
  termios tio{};
  if (tcgetattr(port.fd, &tio) != 0) return errno;
  switch (tio.c_cflag & CSIZE) {
    case CS5:
      settings.data_bits = 5;
      break;
    case CS6:
      settings.data_bits = 6;
      break;
    case CS7:
      settings.data_bits = 7;
      break;
    default:
      settings.data_bits = 8;
      break;
  }
  if (!(tio.c_cflag & PARENB)) {
    settings.parity = Parity::kNone;
  } else if (tio.c_cflag & CMSPAR) {
    settings.parity = tio.c_cflag & PARODD ? Parity::kMark : Parity::kSpace;
  } else {
    settings.parity = tio.c_cflag & PARODD ? Parity::kOdd : Parity::kEven;
  }
  settings.stop_bits = tio.c_cflag & CSTOPB ? 2 : 1;
  settings.cts_flow = (tio.c_cflag & CRTSCTS) != 0;
  settings.xon_xoff = (tio.c_iflag & IXON) != 0;
  return 0;
}

void serial_enable_rts_toggle(SerialPort& port) {
  port.rts_toggle = true;
  serial_rs485 rs485{};
  rs485.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
  port.rs485 = ioctl(port.fd, TIOCSRS485, &rs485) == 0;
  if (!port.rs485) serial_set_rts(port, false);
}

void serial_set_rts(const SerialPort& port, bool on) {
  int bits = TIOCM_RTS;
  ioctl(port.fd, on ? TIOCMBIS : TIOCMBIC, &bits);
}

bool serial_cts(const SerialPort& port) {
  int bits = 0;
  if (ioctl(port.fd, TIOCMGET, &bits) != 0) return false;
  return (bits & TIOCM_CTS) != 0;
}

std::size_t serial_output_pending(const SerialPort& port) {
  if (port.pseudo_terminal) return 0;
  int pending = 0;
  if (ioctl(port.fd, TIOCOUTQ, &pending) != 0 || pending < 0) return 0;
  return static_cast<std::size_t>(pending);
}

std::chrono::nanoseconds wire_time(const SerialPort& port, std::size_t bytes) {
  const unsigned baud = port.baud == 0 ? 9600 : port.baud;
  return std::chrono::nanoseconds(static_cast<long long>(bytes) * port.bits_per_char * 1'000'000'000LL /
                                  baud);
}

void PacedWriter::start(const SerialPort& port, std::size_t length, Clock::time_point not_before,
                        bool follows_on) {
  length_ = std::min(length, kCapacity);
  follows_on_ = follows_on;
  written_ = 0;
  busy_ = length_ > 0;
  write_error_ = 0;
  next_write_at_ = not_before;
  if (!port.pseudo_terminal || length_ == 0) return;
  // The chunk's wire time starts now, or where the last chunk's ended when
  // it follows on (catching up at most one chunk's wire time); its first
  // piece is handed over when that piece's wire time has ended.
  const Clock::time_point begin =
      follows_on ? std::max(wire_free_at_, not_before - wire_time(port, length_)) : not_before;
  wire_free_at_ = std::max(wire_free_at_, begin);
  next_write_at_ = wire_free_at_ + wire_time(port, std::min(length_, piece_));
}

void PacedWriter::set_silence(const SerialPort& port, std::chrono::nanoseconds silence) {
  const auto per_char = wire_time(port, 1);
  const auto fits = per_char.count() > 0 ? static_cast<std::size_t>(silence / 4 / per_char) : kPacedPiece;
  piece_ = std::clamp<std::size_t>(fits, 1, kPacedPiece);
}

PacedWriter::Clock::time_point PacedWriter::deadline(Clock::time_point now) const {
  if (written_ < length_) return now < next_write_at_ ? next_write_at_ : Clock::time_point::max();
  return busy_ ? wire_free_at_ : Clock::time_point::max();
}

std::span<const std::uint8_t> PacedWriter::write(const SerialPort& port, Clock::time_point now) {
  if (!write_due(now)) return {};
  std::size_t count = length_ - written_;
  if (port.pseudo_terminal) count = std::min(count, piece_);
  const long n = serial_write(port, bytes_ + written_, count);
  if (n <= 0) {
    if (n != -EAGAIN) {
      next_write_at_ = now + kWriteRetryPause;
      write_error_ = n < 0 ? static_cast<int>(-n) : EIO;
    }
    return {};
  }
  write_error_ = 0;
  const std::size_t moved = static_cast<std::size_t>(n);
  const std::span<const std::uint8_t> sent(bytes_ + written_, moved);
  written_ += moved;
  if (port.pseudo_terminal) {
    // The piece's wire time has ended; the next piece is due when its own
    // has, counted from there and not from now, so a late wake-up is caught up.
    wire_free_at_ += wire_time(port, moved);
    if (written_ < length_)
      next_write_at_ = wire_free_at_ + wire_time(port, std::min(length_ - written_, piece_));
    return sent;
  }
  // The first bytes of a chunk start the wire time, unless the chunk
  // follows on from the last.
  const Clock::time_point base = follows_on_ ? std::max(wire_free_at_, now - wire_time(port, length_)) : now;
  wire_free_at_ = std::max(wire_free_at_, base) + wire_time(port, moved);
  next_write_at_ = now;
  return sent;
}

long PacedWriter::write_rest(const SerialPort& port) {
  if (written_ >= length_) return 0;
  const long n = serial_write(port, bytes_ + written_, length_ - written_);
  if (n > 0) written_ += static_cast<std::size_t>(n);
  return n;
}

bool PacedWriter::complete(const SerialPort& port, Clock::time_point now) {
  if (!busy_ || written_ < length_ || now < wire_free_at_) return false;
  if (const std::size_t pending = serial_output_pending(port); pending > 0) {
    wire_free_at_ = now + wire_time(port, pending);
    return false;
  }
  busy_ = false;
  return true;
}

long serial_read(const SerialPort& port, std::uint8_t* buffer, std::size_t count) {
  const ssize_t n = ::read(port.fd, buffer, count);
  if (n < 0) return errno == EWOULDBLOCK ? -EAGAIN : -errno;
  return n;
}

long serial_write(const SerialPort& port, const std::uint8_t* bytes, std::size_t count) {
  const ssize_t n = ::write(port.fd, bytes, count);
  if (n < 0) return errno == EWOULDBLOCK ? -EAGAIN : -errno;
  return n;
}

namespace {

template <typename Move>
long transfer_for(int fd, std::size_t count, std::chrono::milliseconds total, bool writing, Move move) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + total;
  std::size_t done = 0;
  while (done < count) {
    const long n = move(done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && n != -EAGAIN) return done > 0 ? static_cast<long>(done) : n;
    int wait_ms = -1;
    if (total.count() >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      wait_ms = static_cast<int>(left.count());
    }
    pollfd p{fd, static_cast<short>(writing ? POLLOUT : POLLIN), 0};
    if (poll(&p, 1, wait_ms) == 0) break;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
      if (!(p.revents & (writing ? POLLOUT : POLLIN))) return done > 0 ? static_cast<long>(done) : -EIO;
    }
  }
  return static_cast<long>(done);
}

}  // namespace

long serial_read_for(const SerialPort& port, std::uint8_t* buffer, std::size_t count,
                     std::chrono::milliseconds total) {
  return transfer_for(port.fd, count, total, false,
                      [&](std::size_t done) { return serial_read(port, buffer + done, count - done); });
}

long serial_write_for(const SerialPort& port, const std::uint8_t* bytes, std::size_t count,
                      std::chrono::milliseconds total) {
  return transfer_for(port.fd, count, total, true,
                      [&](std::size_t done) { return serial_write(port, bytes + done, count - done); });
}

std::vector<std::string> list_serial_devices() {
  struct Found {
    int group;
    long number;
    std::string path;
  };
  std::vector<Found> found;
  static constexpr std::pair<const char*, int> kGroups[] = {{"ttyS", 0}, {"ttyUSB", 1}, {"ttyACM", 2}};
  DIR* dir = opendir("/dev");
  if (dir == nullptr) return {};
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    for (const auto& [prefix, group] : kGroups) {
      const std::string p = prefix;
      if (name.size() <= p.size() || name.compare(0, p.size(), p) != 0) continue;
      const std::string digits = name.substr(p.size());
      if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
      if (group == 0) {
        // A ttyS node exists for every possible UART; only those whose
        // driver found a chip report a nonzero type.
        std::ifstream type("/sys/class/tty/" + name + "/type");
        int t = 0;
        if (!(type >> t) || t == 0) continue;
      }
      found.push_back({group, std::strtol(digits.c_str(), nullptr, 10), "/dev/" + name});
    }
  }
  closedir(dir);
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.group != b.group ? a.group < b.group : a.number < b.number;
  });
  std::vector<std::string> paths;
  for (auto& f : found) paths.push_back(std::move(f.path));
  return paths;
}

WakeEvent::WakeEvent() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeEvent::~WakeEvent() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeEvent::signal() const {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

void WakeEvent::clear() const {
  std::uint64_t value = 0;
  [[maybe_unused]] const ssize_t n = ::read(fd_, &value, sizeof value);
}

bool WakeEvent::is_set() const {
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

PortEvents wait_port(int device_fd, const WakeEvent& wake, bool want_write, std::chrono::nanoseconds timeout,
                     bool want_read) {
  // With neither direction wanted the device is left out: poll would report a
  // hang-up on it again and again.
  pollfd fds[2] = {{want_read || want_write ? device_fd : -1, 0, 0}, {wake.fd(), POLLIN, 0}};
  if (want_read) fds[0].events |= POLLIN;
  if (want_write) fds[0].events |= POLLOUT;
  timespec ts{};
  timespec* tsp = nullptr;
  if (timeout.count() >= 0) {
    ts.tv_sec = static_cast<time_t>(timeout.count() / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(timeout.count() % 1'000'000'000);
    tsp = &ts;
  }
  PortEvents events;
  if (ppoll(fds, 2, tsp, nullptr) <= 0) return events;
  events.readable = (fds[0].revents & POLLIN) != 0;
  events.writable = (fds[0].revents & POLLOUT) != 0;
  events.hangup = (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  events.woken = (fds[1].revents & POLLIN) != 0;
  return events;
}

int open_pseudo_terminal(PseudoTerminal& pty, int& slave_keepalive_fd) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0) return errno;
  if (grantpt(master) != 0 || unlockpt(master) != 0) {
    const int e = errno;
    ::close(master);
    return e;
  }
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0) {
    const int e = errno;
    ::close(master);
    return e;
  }
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) {
    const int e = errno;
    ::close(master);
    return e;
  }
  // Raw, but a read of the slave waits for a byte: a peer that reads with
  // plain blocking reads (cat, a shell script) would otherwise take an
  // empty read for the end of the file and stop.
  termios tio{};
  if (tcgetattr(slave, &tio) == 0) {
    make_raw(tio);
    tio.c_cc[VMIN] = 1;
    tcsetattr(slave, TCSANOW, &tio);
  }
  pty.master_fd = master;
  pty.slave_path = name;
  slave_keepalive_fd = slave;
  return 0;
}

void close_fd(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace txl::platform
