#include "link/nt_sio.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "link/link.h"

namespace txl::link {
namespace {

int open_status(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
      return kUartNotFound;
    case EACCES:
    case EPERM:
    case EBUSY:
      return kUartAccessDenied;
    case ENOMEM:
      return kUartNoMemory;
    default:
      return kUartSystemError;
  }
}

std::chrono::milliseconds total_timeout(int timeout) {
  if (timeout < 0) return std::chrono::milliseconds(-1);
  if (timeout == 0) return std::chrono::milliseconds(1);
  return std::chrono::milliseconds(10LL * timeout);
}

int transfer_status(long moved, int count, int* transferred) {
  if (moved < 0) {
    *transferred = 0;
    if (moved == -EBADF) return kUartInvalid;
    if (moved == -EIO) return kUartEndOfFile;
    return kUartSystemError;
  }
  *transferred = static_cast<int>(moved);
  return moved < count ? kUartTimeout : kUartOk;
}

}  // namespace

int _openuart(const char* device_name, int, UartPort** out) {
  *out = nullptr;
  if (device_name == nullptr) return kUartNotFound;
  const std::string path = ResolvePortName(device_name);
  if (path.empty()) return kUartNotFound;
  auto* port = new (std::nothrow) UartPort;
  if (port == nullptr) return kUartNoMemory;
  const int e = platform::serial_open(path, port->port, false);
  if (e != 0) {
    delete port;
    return open_status(e);
  }
  *out = port;
  return kUartOk;
}

int _setuart(UartPort* port, int baud, int data_bits, int stop_bits, int parity, int options) {
  if (port == nullptr) {
    std::printf("GetCommState (in _setuart (in nt_sio.c)) returned failure: %ld\n", static_cast<long>(EBADF));
    std::exit(1);
  }
  platform::LineSettings& s = port->settings;
  s.baud = baud > 0 ? static_cast<unsigned>(baud) : 0;
  switch (parity) {
    case 0:
      s.parity = platform::Parity::kNone;
      break;
    case 1:
      s.parity = platform::Parity::kEven;
      break;
    case 2:
      s.parity = platform::Parity::kOdd;
      break;
    case 5:
      s.parity = platform::Parity::kSpace;
      break;
    case 6:
      s.parity = platform::Parity::kMark;
      break;
    default:
      break;
  }
  s.xon_xoff = (options & 1) != 0;
  s.cts_flow = (options & 2) != 0;
  s.data_bits = static_cast<unsigned>(data_bits);
  s.stop_bits = stop_bits == 2 ? 2 : 1;
  const int e = (data_bits < 5 || data_bits > 8) ? EINVAL : platform::serial_configure(port->port, s);
  if (e != 0) {
    std::printf("SetCommState (in _setuart (in nt_sio.c)) returned failure: %ld\n", static_cast<long>(e));
    std::exit(1);
  }
  if (!s.cts_flow) platform::serial_set_rts(port->port, true);
  return kUartOk;
}

int _readuart(UartPort* port, int timeout, std::uint8_t* buffer, int count, int* transferred) {
  *transferred = 0;
  if (port == nullptr || count < 0) return kUartInvalid;
  const long n =
      platform::serial_read_for(port->port, buffer, static_cast<std::size_t>(count), total_timeout(timeout));
  return transfer_status(n, count, transferred);
}

int _writeuart(UartPort* port, int timeout, const std::uint8_t* buffer, int count, int* transferred) {
  *transferred = 0;
  if (port == nullptr || count < 0) return kUartInvalid;
  const long n =
      platform::serial_write_for(port->port, buffer, static_cast<std::size_t>(count), total_timeout(timeout));
  return transfer_status(n, count, transferred);
}

int _closeuart(UartPort* port) {
  if (port == nullptr) return kUartInvalid;
  const int e = platform::serial_close(port->port);
  delete port;
  return e == 0 ? kUartOk : kUartInvalid;
}

bool _ctsuart(const UartPort* port) { return port != nullptr && platform::serial_cts(port->port); }

}  // namespace txl::link
