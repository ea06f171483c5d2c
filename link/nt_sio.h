// nt_sio: direct, blocking access to one serial port without reader thread,
// queues or protocol (the terminal emulator and the CTS monitor use it).
// Results are status codes: 0 done, 7 out of memory, 128 fewer bytes moved
// than asked (timeout), 132 invalid port or close failed, 133 device not
// found, 140 end of file, 142 access denied, 147 any other system error.
#pragma once

#include <cstdint>

#include "platform/serial.h"

namespace txl::link {

inline constexpr int kUartOk = 0;
inline constexpr int kUartNoMemory = 7;
inline constexpr int kUartTimeout = 128;
inline constexpr int kUartInvalid = 132;
inline constexpr int kUartNotFound = 133;
inline constexpr int kUartEndOfFile = 140;
inline constexpr int kUartAccessDenied = 142;
inline constexpr int kUartSystemError = 147;

struct UartPort {
  platform::SerialPort port;
  platform::LineSettings settings;
};

/// Opens a device ("COMn" or a path) shared, not exclusive.  Access bit 0
/// asks for reading, bit 1 for writing.
int _openuart(const char* device_name, int access, UartPort** out);

/// Line settings.  Parity codes 0 none, 1 even, 2 odd, 5 space, 6 mark
/// (others leave parity as it is); option bit 0 XON/XOFF, bit 1 RTS/CTS
/// handshake; stop-bit code 2 two stop bits, else one.  When the system
/// refuses the settings it prints the failure and ends the program with
/// exit status 1.
int _setuart(UartPort* port, int baud, int data_bits, int stop_bits, int parity, int options);

/// Blocking transfers.  Timeout −1: none; 0: 1 ms; n: n × 10 ms.
int _readuart(UartPort* port, int timeout, std::uint8_t* buffer, int count, int* transferred);
int _writeuart(UartPort* port, int timeout, const std::uint8_t* buffer, int count, int* transferred);

/// Closes the device and frees the port record.
int _closeuart(UartPort* port);

/// CTS input of the port (false where the device has no modem lines).
bool _ctsuart(const UartPort* port);

}  // namespace txl::link
