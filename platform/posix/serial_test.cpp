// Serial devices on pseudo-terminals: the refused character format, the
// wire time that stands in for a line speed, exclusive opens.
#include "platform/serial.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace txl::platform {
namespace {

TEST(Serial, PseudoTerminalKeepsSpeedWhenFormatIsRefused) {
  PseudoTerminal pty;
  SerialHandle keepalive;
  ASSERT_EQ(open_pseudo_terminal(pty, keepalive), 0);
  SerialPort port;
  ASSERT_EQ(serial_open(pty.slave_path, port), 0);
  EXPECT_TRUE(port.pseudo_terminal);
  LineSettings s;  // 9600 8E1
  EXPECT_EQ(serial_configure(port, s), 0);
  EXPECT_EQ(port.bits_per_char, 11u);
  EXPECT_EQ(wire_time(port, 96).count(), 110'000'000);
  s.baud = 14400;  // no Bnnn constant: termios2
  s.parity = Parity::kNone;
  s.stop_bits = 2;
  EXPECT_EQ(serial_configure(port, s), 0);
  EXPECT_EQ(port.bits_per_char, 11u);
  EXPECT_EQ(port.baud, 14400u);
  s.baud = 0;
  EXPECT_EQ(serial_configure(port, s), EINVAL);

  SerialPort second;
  EXPECT_EQ(serial_open(pty.slave_path, second), EBUSY);         // held (locked, so for root too)
  EXPECT_EQ(serial_open(pty.slave_path, second, false), EBUSY);  // also for a shared open
  EXPECT_EQ(serial_close(port), 0);
  ASSERT_EQ(serial_open(pty.slave_path, second), 0);  // the exclusive mark went with the close
  serial_close(second);
  close_serial_handle(pty.master);
  close_serial_handle(keepalive);
}

// Chunk after chunk of one frame, the wire clock runs on from where the
// last chunk ended: a late wake-up between chunks is caught up, not added
// to the frame.  A chunk that starts after the line fell idle starts the
// clock anew.
TEST(PacedWriter, AChunkThatFollowsOnContinuesTheWireClock) {
  PseudoTerminal pty;
  SerialHandle keepalive;
  ASSERT_EQ(open_pseudo_terminal(pty, keepalive), 0);
  SerialPort port;
  ASSERT_EQ(serial_open(pty.slave_path, port), 0);
  LineSettings s;
  s.baud = 115200;
  ASSERT_EQ(serial_configure(port, s), 0);
  const auto piece = wire_time(port, 8);
  const auto late = std::chrono::microseconds(300);  // the owner's wake-up delay
  PacedWriter w;
  const auto t0 = PacedWriter::Clock::now();
  w.start(8, t0);
  ASSERT_EQ(w.write(port, t0).size(), 8u);
  EXPECT_FALSE(w.complete(port, t0 + piece - std::chrono::nanoseconds(1)));
  ASSERT_TRUE(w.complete(port, t0 + piece + late));

  auto t = t0 + piece + late;
  w.start(8, t, true);
  ASSERT_EQ(w.write(port, t).size(), 8u);
  EXPECT_TRUE(w.complete(port, t0 + 2 * piece)) << "the second chunk ends one piece after the first";

  t = t0 + 2 * piece + late;
  w.start(8, t);  // after an idle line
  ASSERT_EQ(w.write(port, t).size(), 8u);
  EXPECT_FALSE(w.complete(port, t0 + 3 * piece));
  EXPECT_TRUE(w.complete(port, t + piece));

  // A follow-on long after the last chunk catches up at most one chunk's
  // wire time: no burst of what an idle line would have carried.
  t += 10 * piece;
  w.start(8, t, true);
  ASSERT_EQ(w.write(port, t).size(), 8u);
  EXPECT_TRUE(w.complete(port, t));
  w.start(8, t, true);
  ASSERT_EQ(w.write(port, t).size(), 8u);
  EXPECT_FALSE(w.complete(port, t));
  EXPECT_TRUE(w.complete(port, t + piece));

  serial_close(port);
  close_serial_handle(pty.master);
  close_serial_handle(keepalive);
}

// On a pseudo-terminal a chunk goes out in pieces whose wire time is at
// most a quarter of the silence that ends a frame, so the far end never
// sees a gap near that silence inside a frame.
TEST(PacedWriter, PiecesTakeAQuarterOfTheSilenceAtMost) {
  PseudoTerminal pty;
  SerialHandle keepalive;
  ASSERT_EQ(open_pseudo_terminal(pty, keepalive), 0);
  SerialPort port;
  ASSERT_EQ(serial_open(pty.slave_path, port), 0);
  struct Case {
    unsigned baud;
    int silence_ms;
    std::size_t piece;
  };
  const Case cases[] = {{9600, 20, 4}, {1200, 132, 3}, {115200, 5, 8}, {300, 1, 1}};
  for (const Case& c : cases) {
    LineSettings s;
    s.baud = c.baud;
    ASSERT_EQ(serial_configure(port, s), 0);
    PacedWriter w;
    w.set_silence(port, std::chrono::milliseconds(c.silence_ms));
    auto t = PacedWriter::Clock::now();
    w.start(16, t);
    std::size_t written = 0;
    while (written < 16) {
      const std::size_t n = w.write(port, t).size();
      ASSERT_EQ(n, std::min(c.piece, 16 - written)) << c.baud;
      written += n;
      t += wire_time(port, n);
    }
    std::uint8_t drain[64];
    while (serial_read(SerialPort{pty.master}, drain, sizeof drain) > 0) {
    }
  }
  serial_close(port);
  close_serial_handle(pty.master);
  close_serial_handle(keepalive);
}

TEST(Serial, NonexistentDeviceAndWakeEvent) {
  SerialPort port;
  EXPECT_EQ(serial_open("/nonexistent/tty", port), ENOENT);
  EXPECT_EQ(serial_open("/dev/null", port), ENOTTY);
  WakeEvent w;
  EXPECT_FALSE(w.is_set());
  w.signal();
  EXPECT_TRUE(w.is_set());
  w.clear();
  EXPECT_FALSE(w.is_set());
}

}  // namespace
}  // namespace txl::platform
