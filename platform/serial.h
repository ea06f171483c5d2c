// Serial devices: the part of the platform layer that the link layer's
// serial driver and the nt_sio direct routines stand on.  Every call
// reports failures as errno numbers (ENOENT, EBUSY, EIO ...) on each system.
//
// On Linux a device is opened non-blocking with O_NOCTTY and held exclusively: an
// exclusive flock, which stops every other program that locks the device
// (root too), and TIOCEXCL, which stops other opens but not root's.  Line settings go through termios; rates
// that have no Bnnn constant (3600, 7200, 14400 of the baud table) through termios2.  Raw mode and speed are
// applied first and the character format after them, because this kernel's pseudo-terminals refuse parity and
// 7 data bits and apply nothing of a refused request: on a pseudo-terminal a refused format is dropped and
// the rest kept.
//
// Pseudo-terminals have no line speed, so a SerialPort remembers the speed and
// format it was given: wire_time() and PacedWriter are what the link layer
// and txlsim use to send at line pace and report a write complete only when
// its bytes would be on the wire.
//
// On Windows a device is a COM port opened with CreateFileW for overlapped
// I/O (see platform/win32/serial.cpp); it is always held exclusively, and
// a character format the device refuses is dropped like a pseudo-terminal's.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/handle.h"

namespace txl::platform {

enum class Parity { kNone, kEven, kOdd, kSpace, kMark };

struct LineSettings {
  unsigned baud = 9600;
  unsigned data_bits = 8;  // 5..8
  Parity parity = Parity::kEven;
  unsigned stop_bits = 1;  // 1 or 2
  bool cts_flow = true;    // CTS output flow control (RTS/CTS handshake)
  bool xon_xoff = false;
};

struct SerialPort {
  SerialHandle handle;
  bool pseudo_terminal = false;
  bool exclusive = false;   // TIOCEXCL set by serial_open
  bool rs485 = false;       // the driver toggles RTS around transmission itself
  bool rts_toggle = false;  // raise RTS for a write, drop it when drained
  unsigned baud = 9600;     // as configured, also on a pseudo-terminal
  unsigned bits_per_char = 11;
  /// A device that went away may come back under the name it was opened
  /// by (a USB adapter plugged in again, a symlink made again).  Not a
  /// pseudo-terminal opened by its own node (/dev/pts/N): when its far end
  /// closes, the system hands that number to the next pseudo-terminal any
  /// program opens.
  bool comes_back_under_name = true;
};

/// Opens `path` for reading and writing, non-blocking, puts it into raw
/// mode and discards what its queues held.  The device is always locked
/// (flock): one that another program holds is refused with EBUSY.  With
/// `exclusive` it is also marked TIOCEXCL.  Returns 0, or the system error
/// number (ENOENT, EACCES, EBUSY ...) with `port` left closed.
int serial_open(const std::string& path, SerialPort& port, bool exclusive = true);

/// Closes the device (RTS dropped first when it was being toggled).
/// Returns 0 or the system error number.
int serial_close(SerialPort& port);

/// Applies speed, then character format and flow control.  On a
/// pseudo-terminal a refused character format is dropped and the rest kept.
/// Returns 0 or the system error number; EINVAL for a speed the system
/// cannot set.  The port remembers the speed and format for wire_time().
int serial_configure(SerialPort& port, const LineSettings& settings);

/// The character format the device has now (data bits, parity, stop bits,
/// flow control) into `settings`; the speed is left as it is.  Returns 0 or
/// the system error number.
int serial_read_format(const SerialPort& port, LineSettings& settings);

/// RS-485 mode where the driver has it (TIOCSRS485); otherwise the link
/// layer raises RTS around each write (serial_set_rts).  Either way the
/// port is marked for RTS toggling.
void serial_enable_rts_toggle(SerialPort& port);

/// Raises or drops RTS; silently does nothing where there is no modem line.
void serial_set_rts(const SerialPort& port, bool on);

/// Modem status: CTS input state; false where there is no modem line.
bool serial_cts(const SerialPort& port);

/// Bytes still in the driver's output queue (0 on a pseudo-terminal).
std::size_t serial_output_pending(const SerialPort& port);

/// The time `bytes` characters take on the line at the configured speed.
std::chrono::nanoseconds wire_time(const SerialPort& port, std::size_t bytes);

/// Bits per character for a format: start bit, data bits, parity, stop bits.
unsigned bits_per_char(const LineSettings& settings);

/// Has the system end the calling thread's timed waits when they fall due,
/// for a thread that paces a line.  Linux lets a wait end up to the
/// thread's timer slack late, 50 µs unless told, which a pseudo-terminal's
/// peer would see as line time on every piece; this sets it to 1 ns.
/// Windows has no such slack: nothing to do there.
void set_precise_timers();

/// One chunk of bytes on its way to a serial device, told complete only when
/// its bytes are on the wire.  Principles of operation: on a real port the
/// chunk is handed to the device whole and is on the wire when its wire time
/// has passed and the driver's output queue has drained.  A pseudo-terminal
/// has no line: it delivers whatever it is given at once, so a chunk written
/// whole would reach the far end as one burst followed by a silence of the
/// chunk's whole wire time, which ends a Modbus RTU frame in its middle, and
/// a piece handed over when its wire time starts would reach the far end
/// before a line could have carried it.  There the chunk is handed over in
/// pieces of at most kPacedPiece bytes (fewer on a slow line, see
/// set_silence()), each when its own wire time has ended, and the chunk is
/// complete with its last piece: the far end sees the bytes arrive no sooner
/// than a line would deliver them.  A chunk's wire time starts when its
/// bytes were there to send, not when the owner got round to starting it,
/// and the wire times run from there, so a late wake-up is caught up and
/// not added to the chunk.  The owner polls: write_due() says when to wait
/// for the device to take bytes, deadline() when to wake without it.  A
/// failed write is retried after a pause; write_error() tells the owner
/// why, so that it can give the device up instead.
class PacedWriter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kCapacity = 258;
  /// The longest piece: 8 characters of 11 bits take 0.76 ms at 115200
  /// baud, where the inter-byte interval that ends a frame is 5 ms.
  static constexpr std::size_t kPacedPiece = 8;
  /// How long before the last piece of a chunk marked end_on_time() the
  /// owner is woken: what a timed wait ends late on a busy machine (20 to
  /// 30 µs on a virtual machine even with the timer slack at 1 ns), with
  /// room to spare.
  static constexpr std::chrono::microseconds kEarlyWake{50};

  /// The silence that ends a frame at the far end (the inter-byte
  /// interval).  The far end sees a gap of a piece's wire time between
  /// pieces, and more when this process wakes late, so a piece takes at
  /// most a quarter of the silence on the wire (4 characters at 9600 baud,
  /// where the silence is 20 ms), and at least one character.
  void set_silence(const SerialPort& port, std::chrono::nanoseconds silence);

  /// Where the owner puts the next chunk (kCapacity bytes).
  std::uint8_t* data() { return bytes_; }
  /// Starts sending the first `length` bytes of data() to `port` at `now`.
  /// `ready` is when the bytes were there to send: earlier than `now` when
  /// the owner woke late (a frame queued by another thread, a control
  /// sequence due since), later for a chunk held back.  With `follows_on`
  /// (more of a frame, or its fill bytes, after a chunk that was full) they
  /// were there when the last chunk's wire time ended.  The chunk's wire
  /// time starts then, never before the last chunk's has ended, and at most
  /// one chunk's wire time before `now`, so a long pause sends no burst.  A
  /// chunk of no bytes is complete at once.
  void start(const SerialPort& port, std::size_t length, Clock::time_point ready, Clock::time_point now,
             bool follows_on = false);
  /// Marks the chunk started last as ending what the far end acts on (a
  /// frame, an acknowledgement) with nothing following on at once: on a
  /// pseudo-terminal its last piece decides when the far end can answer,
  /// so it is handed over on time, not a wake-up late.  The owner is woken
  /// kEarlyWake before it and write() waits the rest out on the clock.
  void end_on_time() { on_time_ = true; }
  /// True from start() until the chunk is complete (see complete()).
  bool busy() const { return busy_; }
  /// True when bytes are to be handed to the device now.
  bool write_due(Clock::time_point now) const { return written_ < length_ && now >= wake_at(); }
  /// The next time something falls due without the device: the next piece,
  /// the end of a retry pause or of the wire time; max() when there is none
  /// (nothing to send, or bytes due that wait for the device to take them).
  Clock::time_point deadline(Clock::time_point now) const;
  /// Hands what is due to the device (on a pseudo-terminal the next piece,
  /// else all the rest); returns the bytes the device took.
  std::span<const std::uint8_t> write(const SerialPort& port, Clock::time_point now);
  /// Hands the rest to the device at once, without pacing (a closing link);
  /// returns like serial_write.
  long write_rest(const SerialPort& port);
  /// True once the whole chunk is on the wire; then the writer is idle.
  bool complete(const SerialPort& port, Clock::time_point now);
  /// The system error number of the last write, when it failed (not for
  /// a device that only could not take bytes now); 0 once one works.
  int write_error() const { return write_error_; }

 private:
  /// When the owner is to call write() for the next piece.
  Clock::time_point wake_at() const;

  std::uint8_t bytes_[kCapacity];
  std::size_t length_ = 0;
  std::size_t written_ = 0;
  std::size_t piece_ = kPacedPiece;
  bool busy_ = false;
  bool follows_on_ = false;
  bool paced_ = false;    // handed over in pieces (a pseudo-terminal)
  bool on_time_ = false;  // see end_on_time()
  int write_error_ = 0;
  Clock::time_point next_write_at_{};
  Clock::time_point wire_free_at_{};
};

/// read()/write() that return the byte count, or -errno (-EAGAIN when
/// nothing can move now).
long serial_read(const SerialPort& port, std::uint8_t* buffer, std::size_t count);
long serial_write(const SerialPort& port, const std::uint8_t* bytes, std::size_t count);

/// Blocking read or write of `count` bytes on a port, ending at the total
/// timeout (negative: none).  Returns bytes moved, or -errno when the
/// system reported a failure before any byte moved.
long serial_read_for(const SerialPort& port, std::uint8_t* buffer, std::size_t count,
                     std::chrono::milliseconds total);
long serial_write_for(const SerialPort& port, const std::uint8_t* bytes, std::size_t count,
                      std::chrono::milliseconds total);

/// The serial devices of this machine in a stable order.  Linux: /dev/ttyS*
/// that have a UART behind them, then /dev/ttyUSB*, then /dev/ttyACM*, each
/// group in numeric order.  Windows: the COM ports the registry lists under
/// HARDWARE\DEVICEMAP\SERIALCOMM, as \\.\COMn, in numeric order.
std::vector<std::string> list_serial_devices();

/// The device of port COMn, or "" when there is none.  Linux: the n-th of
/// list_serial_devices().  Windows: \\.\COMn whether the registry lists it
/// or not (the open says whether it is there).
std::string com_port_device(int n);

/// The n of every COMn that com_port_device() finds listed, ascending.
std::vector<int> com_port_numbers();

/// A wake-up event for a thread blocked in a Waiter (an eventfd on Linux,
/// a manual-reset event on Windows).
class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;
  bool valid() const { return native_ != -1; }
  void signal() const;
  void clear() const;
  /// True while signalled and not cleared (does not clear it).
  bool is_set() const;
  /// The descriptor or HANDLE, for the Waiter.
  std::intptr_t native() const { return native_; }

 private:
  std::intptr_t native_ = -1;
};

struct PortEvents {
  bool readable = false;
  bool writable = false;
  bool hangup = false;  // error or hang-up on the device (e.g. the far end of a pseudo-terminal closed)
  bool woken = false;
};

/// Blocks until the device is readable (or writable, when asked), the wake
/// event is signalled, or the timeout passes (negative: no timeout).  A
/// port that is not open is not waited for.  One device's Waiter.
PortEvents wait_port(const SerialPort& port, const WakeEvent& wake, bool want_write,
                     std::chrono::nanoseconds timeout, bool want_read = true);

/// A pseudo-terminal pair whose slave end a peer opens by name.  The master
/// stays in this process, non-blocking.  Linux only (ENOSYS elsewhere).
struct PseudoTerminal {
  SerialHandle master;
  std::string slave_path;
};

/// Whether this system has pseudo-terminals (false on Windows).
bool pseudo_terminals_available();

/// Opens a pseudo-terminal in raw mode; returns 0 or the system error number.
/// A blocking read of the slave waits for at least one byte.  The slave side
/// is kept open by a second handle so that the master does not see a
/// hang-up while no peer has the slave open.
int open_pseudo_terminal(PseudoTerminal& pty, SerialHandle& slave_keepalive);

/// Closes a handle of open_pseudo_terminal (nothing for one not open).
void close_serial_handle(SerialHandle handle);

}  // namespace txl::platform
