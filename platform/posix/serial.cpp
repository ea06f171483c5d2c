// Linux implementation of platform/serial.h: termios, modem-control ioctls,
// an eventfd for wake-ups, and pseudo-terminals for txlsim and the tests.
#include "platform/serial.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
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

int fd_of(SerialHandle handle) { return static_cast<int>(handle.native()); }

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
  port.handle = SerialHandle(fd);
  port.exclusive = exclusive;
  port.pseudo_terminal = is_pseudo_terminal(fd);
  struct stat named {};
  port.comes_back_under_name =
      !port.pseudo_terminal || (lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode));
  return 0;
}

int serial_close(SerialPort& port) {
  if (!port.handle.valid()) return EBADF;
  if (port.rts_toggle && !port.rs485) serial_set_rts(port, false);
  // The exclusive mark belongs to the terminal, not to this descriptor: a
  // pseudo-terminal whose slave another process keeps open would stay
  // locked for the next open.
  if (port.exclusive) ioctl(fd_of(port.handle), TIOCNXCL);
  const int r = ::close(fd_of(port.handle));
  port.handle = SerialHandle();
  return r == 0 ? 0 : errno;
}

int serial_configure(SerialPort& port, const LineSettings& settings) {
  termios tio{};
  if (tcgetattr(fd_of(port.handle), &tio) != 0) return errno;
  make_raw(tio);
  if (settings.baud == 0) return EINVAL;
  const speed_t speed = static_cast<speed_t>(standard_speed(settings.baud));
  if (speed != 0) {
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
  }
  if (tcsetattr(fd_of(port.handle), TCSANOW, &tio) != 0) return errno;
  if (speed == 0) {
    const int e = set_custom_speed(fd_of(port.handle), settings.baud);
    if (e != 0) return e;
    if (tcgetattr(fd_of(port.handle), &tio) != 0) return errno;
  }
  termios formatted = tio;
  apply_format(formatted, settings);
  if (tcsetattr(fd_of(port.handle), TCSANOW, &formatted) != 0) {
    const int e = errno;
    if (!port.pseudo_terminal) return e;
    // A pseudo-terminal carries no parity: keep what it accepts.
    LineSettings plain = settings;
    plain.parity = Parity::kNone;
    plain.data_bits = 8;
    formatted = tio;
    apply_format(formatted, plain);
    if (tcsetattr(fd_of(port.handle), TCSANOW, &formatted) != 0) return errno;
  }
  port.baud = settings.baud;
  port.bits_per_char = bits_per_char(settings);
  return 0;
}

int serial_read_format(const SerialPort& port, LineSettings& settings) {
  termios tio{};
  if (tcgetattr(fd_of(port.handle), &tio) != 0) return errno;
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
  port.rs485 = ioctl(fd_of(port.handle), TIOCSRS485, &rs485) == 0;
  if (!port.rs485) serial_set_rts(port, false);
}

void serial_set_rts(const SerialPort& port, bool on) {
  int bits = TIOCM_RTS;
  ioctl(fd_of(port.handle), on ? TIOCMBIS : TIOCMBIC, &bits);
}

bool serial_cts(const SerialPort& port) {
  int bits = 0;
  if (ioctl(fd_of(port.handle), TIOCMGET, &bits) != 0) return false;
  return (bits & TIOCM_CTS) != 0;
}

void set_precise_timers() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

std::size_t serial_output_pending(const SerialPort& port) {
  if (port.pseudo_terminal) return 0;
  int pending = 0;
  if (ioctl(fd_of(port.handle), TIOCOUTQ, &pending) != 0 || pending < 0) return 0;
  return static_cast<std::size_t>(pending);
}

long serial_read(const SerialPort& port, std::uint8_t* buffer, std::size_t count) {
  const ssize_t n = ::read(fd_of(port.handle), buffer, count);
  if (n < 0) return errno == EWOULDBLOCK ? -EAGAIN : -errno;
  return n;
}

long serial_write(const SerialPort& port, const std::uint8_t* bytes, std::size_t count) {
  const ssize_t n = ::write(fd_of(port.handle), bytes, count);
  if (n < 0) return errno == EWOULDBLOCK ? -EAGAIN : -errno;
  return n;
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

std::string com_port_device(int n) {
  const std::vector<std::string> devices = list_serial_devices();
  return n >= 1 && static_cast<std::size_t>(n) <= devices.size() ? devices[static_cast<std::size_t>(n) - 1]
                                                                 : "";
}

std::vector<int> com_port_numbers() {
  std::vector<int> numbers(list_serial_devices().size());
  for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<int>(i) + 1;
  return numbers;
}

WakeEvent::WakeEvent() : native_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeEvent::~WakeEvent() {
  if (native_ >= 0) ::close(static_cast<int>(native_));
}

void WakeEvent::signal() const {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(static_cast<int>(native_), &one, sizeof one);
}

void WakeEvent::clear() const {
  std::uint64_t value = 0;
  [[maybe_unused]] const ssize_t n = ::read(static_cast<int>(native_), &value, sizeof value);
}

bool WakeEvent::is_set() const {
  pollfd p{static_cast<int>(native_), POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

bool pseudo_terminals_available() { return true; }

int open_pseudo_terminal(PseudoTerminal& pty, SerialHandle& slave_keepalive) {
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
  pty.master = SerialHandle(master);
  pty.slave_path = name;
  slave_keepalive = SerialHandle(slave);
  return 0;
}

void close_serial_handle(SerialHandle handle) {
  if (handle.valid()) ::close(fd_of(handle));
}

}  // namespace txl::platform
