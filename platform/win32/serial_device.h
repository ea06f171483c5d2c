// The state behind a SerialHandle on Windows, shared by serial.cpp and the
// Waiter: a COM port opened for overlapped I/O, with one read kept
// outstanding and at most one write in flight.  The read side and the write
// side have fields of their own, so one thread may read while another
// writes, as on Linux; each side belongs to one thread at a time.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/handle.h"

namespace txl::platform::win32 {

struct SerialDevice {
  HANDLE file = INVALID_HANDLE_VALUE;
  // The outstanding read: once complete its bytes are handed out by
  // serial_read, and the next read starts when they are all taken.
  OVERLAPPED read_op{};
  bool read_pending = false;
  DWORD read_length = 0;  // bytes of the completed read
  DWORD read_taken = 0;   // of them handed out
  int read_error = 0;     // errno of a failed read, until serial_read reports it
  std::uint8_t read_bytes[512];
  // The write in flight: the device has taken its bytes, they go out while
  // the caller goes on.
  OVERLAPPED write_op{};
  bool write_pending = false;
  DWORD write_length = 0;
  int write_error = 0;  // errno of a write that failed after it was started
  std::uint8_t write_bytes[4096];
};

/// The device of a handle of this layer (nullptr for none).
SerialDevice* device_of(SerialHandle handle);

/// True when bytes or a read error wait for serial_read; otherwise makes
/// sure a read is outstanding (its event fires when bytes arrive).
bool arm_read(SerialDevice& device);

/// True when no write is in flight (a failure is kept in write_error).
bool write_done(SerialDevice& device);

/// The errno number for a Win32 error code.
int errno_of(DWORD error);

}  // namespace txl::platform::win32
