// Windows implementation of platform/serial.h: COM ports opened with
// CreateFileW for overlapped I/O, the line set through the DCB, the modem
// lines through EscapeCommFunction and GetCommModemStatus, and the port
// list from the registry.
//
// Principles of operation: a read is kept outstanding on the port (see
// serial_device.h), for the bytes the driver holds or else for one byte.
// It completes as soon as they are there, or empty after kReadLimit of
// silence, when the next one is started; so its event is the "readable" of
// the Waiter, and the reader
// thread stops through its wake event, never inside a blocking ReadFile.  A
// write hands its bytes to the device and is in flight until the device
// has taken them; meanwhile the port is not writable and serial_write says
// EAGAIN, as a full output queue does on Linux.
#include "platform/serial.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/win32/serial_device.h"
#include "platform/win32/wide.h"

namespace txl::platform {
namespace win32 {

SerialDevice* device_of(SerialHandle handle) {
  return handle.valid() ? reinterpret_cast<SerialDevice*>(handle.native()) : nullptr;
}

int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_UNIT:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return EBUSY;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NOT_SUPPORTED:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

bool arm_read(SerialDevice& d) {
  if (d.read_taken < d.read_length || d.read_error != 0) return true;
  if (d.read_pending) {
    DWORD got = 0;
    if (!GetOverlappedResult(d.file, &d.read_op, &got, FALSE)) {
      const DWORD e = GetLastError();
      if (e == ERROR_IO_INCOMPLETE) return false;
      d.read_pending = false;
      d.read_error = errno_of(e);
      return true;
    }
    d.read_pending = false;
    d.read_length = got;
    d.read_taken = 0;
    if (got > 0) return true;
  }
  // A read that completes at once without a byte is a silent line; the
  // second is left to the Waiter's next look.
  for (int tries = 0; tries < 2; ++tries) {
    d.read_length = 0;
    d.read_taken = 0;
    // What the driver holds is asked for exactly, so the read completes at
    // once; on a silent line one byte, so it completes with the first to
    // arrive (wine completes an overlapped read only when it has its count,
    // whatever the interval time-out says).
    DWORD wanted = 1;
    DWORD errors = 0;
    COMSTAT status{};
    if (ClearCommError(d.file, &errors, &status) && status.cbInQue > 0)
      wanted = std::min<DWORD>(status.cbInQue, sizeof d.read_bytes);
    if (!ReadFile(d.file, d.read_bytes, wanted, nullptr, &d.read_op)) {
      const DWORD e = GetLastError();
      if (e == ERROR_IO_PENDING) {
        d.read_pending = true;
        return false;
      }
      d.read_error = errno_of(e);
      return true;
    }
    DWORD got = 0;
    GetOverlappedResult(d.file, &d.read_op, &got, FALSE);
    d.read_length = got;
    if (got > 0) return true;
  }
  return false;
}

bool write_done(SerialDevice& d) {
  if (!d.write_pending) return true;
  DWORD put = 0;
  if (!GetOverlappedResult(d.file, &d.write_op, &put, FALSE)) {
    const DWORD e = GetLastError();
    if (e == ERROR_IO_INCOMPLETE) return false;
    d.write_error = errno_of(e);
  }
  d.write_pending = false;
  return true;
}

}  // namespace win32

namespace {

using win32::device_of;
using win32::SerialDevice;

// An outstanding read that hears nothing completes empty after this long
// and is started again.
constexpr DWORD kReadLimit = 60'000;
// How long a closing port waits for its last write.
constexpr DWORD kCloseFlushLimit = 200;

HANDLE new_event() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

void free_device(SerialDevice* d) {
  if (d->read_op.hEvent != nullptr) CloseHandle(d->read_op.hEvent);
  if (d->write_op.hEvent != nullptr) CloseHandle(d->write_op.hEvent);
  if (d->file != INVALID_HANDLE_VALUE) CloseHandle(d->file);
  delete d;
}

BYTE parity_of(Parity p) {
  switch (p) {
    case Parity::kNone:
      return NOPARITY;
    case Parity::kOdd:
      return ODDPARITY;
    case Parity::kMark:
      return MARKPARITY;
    case Parity::kSpace:
      return SPACEPARITY;
    case Parity::kEven:
      break;
  }
  return EVENPARITY;
}

// The character format and flow control of `s` into the DCB; RTS follows
// the handshake, the driver's toggling (RS-485) or the caller.
void apply_format(DCB& dcb, const LineSettings& s, const SerialPort& port) {
  dcb.ByteSize = static_cast<BYTE>(s.data_bits);
  dcb.Parity = parity_of(s.parity);
  dcb.fParity = s.parity != Parity::kNone;
  dcb.StopBits = s.stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  dcb.fOutxCtsFlow = s.cts_flow;
  if (s.cts_flow) {
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  } else if (port.rs485) {
    dcb.fRtsControl = RTS_CONTROL_TOGGLE;
  } else {
    dcb.fRtsControl = port.rts_toggle ? RTS_CONTROL_DISABLE : RTS_CONTROL_ENABLE;
  }
  dcb.fOutX = s.xon_xoff;
  dcb.fInX = s.xon_xoff;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  dcb.XonLim = 512;
  dcb.XoffLim = 512;
}

// Binary, no DSR handshake, no error character or abort on line errors.
void make_raw(DCB& dcb) {
  dcb.fBinary = TRUE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
}

// The n of "COMn", or 0.
int com_number_of(const std::wstring& name) {
  if (name.size() < 4 || name.compare(0, 3, L"COM") != 0) return 0;
  int n = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < L'0' || name[i] > L'9' || n > 999) return 0;
    n = n * 10 + (name[i] - L'0');
  }
  return n;
}

}  // namespace

int serial_open(const std::string& path, SerialPort& port, [[maybe_unused]] bool exclusive) {
  // A COM port is always held exclusively on Windows.
  HANDLE file = CreateFileW(win32::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (file == INVALID_HANDLE_VALUE) return win32::errno_of(GetLastError());
  auto* d = new SerialDevice;
  d->file = file;
  d->read_op.hEvent = new_event();
  d->write_op.hEvent = new_event();
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, kReadLimit, 0, 0};
  if (d->read_op.hEvent == nullptr || d->write_op.hEvent == nullptr || !GetCommState(file, &dcb) ||
      !SetCommTimeouts(file, &timeouts)) {
    free_device(d);
    return ENOTTY;
  }
  make_raw(dcb);
  SetCommState(file, &dcb);
  SetupComm(file, 4096, 4096);
  // Bytes that arrived before the open belong to nobody.
  PurgeComm(file, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
  port = SerialPort{};
  port.handle = SerialHandle(reinterpret_cast<std::intptr_t>(d));
  port.exclusive = true;
  return 0;
}

int serial_close(SerialPort& port) {
  SerialDevice* d = device_of(port.handle);
  if (d == nullptr) return EBADF;
  if (d->write_pending) WaitForSingleObject(d->write_op.hEvent, kCloseFlushLimit);
  if (port.rts_toggle && !port.rs485) serial_set_rts(port, false);
  CancelIoEx(d->file, nullptr);
  DWORD moved = 0;
  if (d->read_pending) GetOverlappedResult(d->file, &d->read_op, &moved, TRUE);
  if (d->write_pending) GetOverlappedResult(d->file, &d->write_op, &moved, TRUE);
  free_device(d);
  port.handle = SerialHandle();
  return 0;
}

int serial_configure(SerialPort& port, const LineSettings& settings) {
  SerialDevice* d = device_of(port.handle);
  if (d == nullptr) return EBADF;
  if (settings.baud == 0) return EINVAL;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(d->file, &dcb)) return win32::errno_of(GetLastError());
  make_raw(dcb);
  dcb.BaudRate = settings.baud;
  if (!SetCommState(d->file, &dcb)) return win32::errno_of(GetLastError());
  DCB formatted = dcb;
  apply_format(formatted, settings, port);
  if (!SetCommState(d->file, &formatted)) {
    // A device that carries no parity (wine's COM port over a Linux
    // pseudo-terminal) keeps what it accepts, as a pseudo-terminal does.
    LineSettings plain = settings;
    plain.parity = Parity::kNone;
    plain.data_bits = 8;
    formatted = dcb;
    apply_format(formatted, plain, port);
    if (!SetCommState(d->file, &formatted)) return win32::errno_of(GetLastError());
  }
  port.baud = settings.baud;
  port.bits_per_char = bits_per_char(settings);
  return 0;
}

int serial_read_format(const SerialPort& port, LineSettings& settings) {
  SerialDevice* d = device_of(port.handle);
  if (d == nullptr) return EBADF;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(d->file, &dcb)) return win32::errno_of(GetLastError());
  settings.data_bits = dcb.ByteSize >= 5 && dcb.ByteSize <= 8 ? dcb.ByteSize : 8;
  switch (dcb.Parity) {
    case NOPARITY:
      settings.parity = Parity::kNone;
      break;
    case ODDPARITY:
      settings.parity = Parity::kOdd;
      break;
    case MARKPARITY:
      settings.parity = Parity::kMark;
      break;
    case SPACEPARITY:
      settings.parity = Parity::kSpace;
      break;
    default:
      settings.parity = Parity::kEven;
      break;
  }
  settings.stop_bits = dcb.StopBits == TWOSTOPBITS ? 2 : 1;
  settings.cts_flow = dcb.fOutxCtsFlow != 0;
  settings.xon_xoff = dcb.fOutX != 0;
  return 0;
}

void serial_enable_rts_toggle(SerialPort& port) {
  port.rts_toggle = true;
  port.rs485 = false;
  SerialDevice* d = device_of(port.handle);
  if (d == nullptr) return;
  // The driver's RTS_CONTROL_TOGGLE where it has it; else the link layer
  // raises RTS around each write.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (GetCommState(d->file, &dcb)) {
    dcb.fOutxCtsFlow = FALSE;
    dcb.fRtsControl = RTS_CONTROL_TOGGLE;
    port.rs485 = SetCommState(d->file, &dcb) != 0;
  }
  if (!port.rs485) serial_set_rts(port, false);
}

void serial_set_rts(const SerialPort& port, bool on) {
  if (SerialDevice* d = device_of(port.handle)) EscapeCommFunction(d->file, on ? SETRTS : CLRRTS);
}

bool serial_cts(const SerialPort& port) {
  SerialDevice* d = device_of(port.handle);
  DWORD status = 0;
  return d != nullptr && GetCommModemStatus(d->file, &status) && (status & MS_CTS_ON) != 0;
}

void set_precise_timers() {}

std::size_t serial_output_pending(const SerialPort& port) {
  SerialDevice* d = device_of(port.handle);
  if (d == nullptr) return 0;
  std::size_t pending = win32::write_done(*d) ? 0 : d->write_length;
  DWORD errors = 0;
  COMSTAT status{};
  if (ClearCommError(d->file, &errors, &status)) pending = std::max<std::size_t>(pending, status.cbOutQue);
  return pending;
}

long serial_read(const SerialPort& port, std::uint8_t* buffer, std::size_t count) {
  SerialDevice* d = device_of(port.handle);
  if (d == nullptr) return -EBADF;
  if (!win32::arm_read(*d)) return -EAGAIN;
  if (d->read_error != 0) {
    const int e = d->read_error;
    d->read_error = 0;
    return -e;
  }
  const std::size_t n = std::min<std::size_t>(count, d->read_length - d->read_taken);
  std::memcpy(buffer, d->read_bytes + d->read_taken, n);
  d->read_taken += static_cast<DWORD>(n);
  return static_cast<long>(n);
}

long serial_write(const SerialPort& port, const std::uint8_t* bytes, std::size_t count) {
  SerialDevice* d = device_of(port.handle);
  if (d == nullptr) return -EBADF;
  if (!win32::write_done(*d)) return -EAGAIN;
  if (d->write_error != 0) {
    const int e = d->write_error;
    d->write_error = 0;
    return -e;
  }
  if (count == 0) return 0;
  const DWORD n = static_cast<DWORD>(std::min(count, sizeof d->write_bytes));
  std::memcpy(d->write_bytes, bytes, n);
  d->write_length = n;
  if (!WriteFile(d->file, d->write_bytes, n, nullptr, &d->write_op)) {
    const DWORD e = GetLastError();
    if (e != ERROR_IO_PENDING) return -win32::errno_of(e);
    d->write_pending = true;
  }
  return static_cast<long>(n);
}

namespace {

std::vector<int> registry_com_numbers() {
  std::vector<int> numbers;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return numbers;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD name_length = 256;
    wchar_t data[64];
    DWORD data_size = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    const LONG r =
        RegEnumValueW(key, i, name, &name_length, nullptr, &type, reinterpret_cast<BYTE*>(data), &data_size);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS || type != REG_SZ) continue;
    data[data_size / sizeof(wchar_t)] = L'\0';
    if (const int n = com_number_of(data); n > 0) numbers.push_back(n);
  }
  RegCloseKey(key);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

}  // namespace

std::vector<std::string> list_serial_devices() {
  std::vector<std::string> paths;
  for (const int n : registry_com_numbers()) paths.push_back(com_port_device(n));
  return paths;
}

std::string com_port_device(int n) { return n >= 1 && n <= 255 ? "\\\\.\\COM" + std::to_string(n) : ""; }

std::vector<int> com_port_numbers() { return registry_com_numbers(); }

WakeEvent::WakeEvent() {
  if (HANDLE h = new_event()) native_ = reinterpret_cast<std::intptr_t>(h);
}

WakeEvent::~WakeEvent() {
  if (valid()) CloseHandle(reinterpret_cast<HANDLE>(native_));
}

void WakeEvent::signal() const { SetEvent(reinterpret_cast<HANDLE>(native_)); }

void WakeEvent::clear() const { ResetEvent(reinterpret_cast<HANDLE>(native_)); }

bool WakeEvent::is_set() const {
  return WaitForSingleObject(reinterpret_cast<HANDLE>(native_), 0) == WAIT_OBJECT_0;
}

bool pseudo_terminals_available() { return false; }

int open_pseudo_terminal(PseudoTerminal&, SerialHandle&) { return ENOSYS; }

void close_serial_handle(SerialHandle) {}

}  // namespace txl::platform
