// Serial devices on pseudo-terminals: the refused character format, the
// wire time that stands in for a line speed, exclusive opens.
#include "platform/serial.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace txl::platform {
namespace {

// A pseudo-terminal whose far end is open as a serial port at `baud` (8E1),
// closed at the end of the test.
struct PtyLine {
  explicit PtyLine(unsigned baud = 9600) {
    LineSettings s;
    s.baud = baud;
    ok = open_pseudo_terminal(pty, keepalive) == 0 && serial_open(pty.slave_path, port) == 0 &&
         serial_configure(port, s) == 0;
  }
  ~PtyLine() {
    serial_close(port);
    close_serial_handle(pty.master);
    close_serial_handle(keepalive);
  }
  PseudoTerminal pty;
  SerialHandle keepalive;
  SerialPort port;
  bool ok = false;
};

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

// A pseudo-terminal delivers at once what it is given, so each piece is
// handed over when its wire time has ended: the far end never has a byte
// before a line would have carried it, and the chunk is complete with its
// last piece.  A late wake-up is caught up, not added to the chunk.
TEST(PacedWriter, APieceIsHandedOverWhenItsWireTimeEnds) {
  PtyLine line(9600);  // 8E1
  ASSERT_TRUE(line.ok);
  const SerialPort& port = line.port;
  const PseudoTerminal& pty = line.pty;
  PacedWriter w;
  w.set_silence(port, std::chrono::milliseconds(20));  // pieces of 4
  const auto one = std::chrono::nanoseconds(1);
  const auto t0 = PacedWriter::Clock::now();
  w.start(port, 10, t0, t0);
  EXPECT_TRUE(w.write(port, t0).empty());
  EXPECT_EQ(w.deadline(t0), t0 + wire_time(port, 4));
  EXPECT_TRUE(w.write(port, t0 + wire_time(port, 4) - one).empty());
  const auto late = std::chrono::milliseconds(2);
  ASSERT_EQ(w.write(port, t0 + wire_time(port, 4) + late).size(), 4u);
  EXPECT_EQ(w.deadline(t0 + wire_time(port, 4) + late), t0 + wire_time(port, 8))
      << "the late wake-up is caught up";
  EXPECT_FALSE(w.complete(port, t0 + wire_time(port, 8)));
  ASSERT_EQ(w.write(port, t0 + wire_time(port, 8)).size(), 4u);
  const auto end = t0 + wire_time(port, 8) + wire_time(port, 2);
  EXPECT_TRUE(w.write(port, end - one).empty());
  ASSERT_EQ(w.write(port, end).size(), 2u);
  EXPECT_TRUE(w.complete(port, end));

  // The pseudo-terminal passes written bytes to its master a moment later.
  std::uint8_t got[10];
  EXPECT_EQ(serial_read_for(SerialPort{pty.master}, got, sizeof got, std::chrono::seconds(5)), 10);
}

// Chunk after chunk of one frame, the wire clock runs on from where the
// last chunk ended: a late wake-up between chunks is caught up, not added
// to the frame.  A chunk that starts after the line fell idle starts the
// clock anew.
TEST(PacedWriter, AChunkThatFollowsOnContinuesTheWireClock) {
  PtyLine line(115200);
  ASSERT_TRUE(line.ok);
  const SerialPort& port = line.port;
  const auto piece = wire_time(port, 8);
  const auto late = std::chrono::microseconds(300);  // the owner's wake-up delay
  PacedWriter w;
  const auto t0 = PacedWriter::Clock::now();
  w.start(port, 8, t0, t0);
  EXPECT_TRUE(w.write(port, t0).empty());
  ASSERT_EQ(w.write(port, t0 + piece).size(), 8u);
  ASSERT_TRUE(w.complete(port, t0 + piece));

  auto t = t0 + piece + late;
  w.start(port, 8, t, t, true);
  EXPECT_EQ(w.deadline(t), t0 + 2 * piece) << "the second chunk ends one piece after the first";
  ASSERT_EQ(w.write(port, t0 + 2 * piece).size(), 8u);
  EXPECT_TRUE(w.complete(port, t0 + 2 * piece));

  t = t0 + 2 * piece + late;
  w.start(port, 8, t, t);  // after an idle line
  EXPECT_EQ(w.deadline(t), t + piece);
  ASSERT_EQ(w.write(port, t + piece).size(), 8u);
  EXPECT_TRUE(w.complete(port, t + piece));

  // A follow-on long after the last chunk catches up at most one chunk's
  // wire time: no burst of what an idle line would have carried.
  t += 10 * piece;
  w.start(port, 8, t, t, true);
  ASSERT_EQ(w.write(port, t).size(), 8u);
  EXPECT_TRUE(w.complete(port, t));
  w.start(port, 8, t, t, true);
  EXPECT_TRUE(w.write(port, t).empty());
  ASSERT_EQ(w.write(port, t + piece).size(), 8u);
  EXPECT_TRUE(w.complete(port, t + piece));
}

// A chunk whose bytes were ready before its owner woke (a frame queued by
// another thread, a request waiting behind an acknowledgement) has been on
// the wire since they were ready: the wake-up is not line time.  But never
// before the last chunk's wire time has ended, and never more than one
// chunk's wire time back.
TEST(PacedWriter, AChunkStartsWhenItsBytesWereReady) {
  PtyLine line(115200);
  ASSERT_TRUE(line.ok);
  const SerialPort& port = line.port;
  const auto piece = wire_time(port, 8);
  const auto wake = std::chrono::microseconds(40);  // the owner's wake-up delay
  PacedWriter w;
  const auto t0 = PacedWriter::Clock::now();
  w.start(port, 8, t0 - wake, t0);
  EXPECT_EQ(w.deadline(t0), t0 - wake + piece) << "ready before the owner woke";
  EXPECT_TRUE(w.write(port, t0 - wake + piece - std::chrono::nanoseconds(1)).empty());
  ASSERT_EQ(w.write(port, t0 - wake + piece).size(), 8u);
  ASSERT_TRUE(w.complete(port, t0 - wake + piece));

  // Ready while the last chunk was still on the wire: it starts where that
  // one ended.
  auto t = t0 + piece;
  w.start(port, 2, t0, t);
  t = t0 - wake + piece + wire_time(port, 2);
  EXPECT_EQ(w.deadline(t0 + piece), t);
  ASSERT_EQ(w.write(port, t).size(), 2u);
  ASSERT_TRUE(w.complete(port, t));

  // Ready long ago: one chunk's wire time is caught up, no more.
  t += 10 * piece;
  w.start(port, 8, t - 5 * piece, t);
  EXPECT_EQ(w.deadline(t - piece), t);
  ASSERT_EQ(w.write(port, t).size(), 8u);
  ASSERT_TRUE(w.complete(port, t));

  // Held back: not before it is ready.
  w.start(port, 8, t + piece, t);
  EXPECT_EQ(w.deadline(t), t + 2 * piece);
}

// The last piece of a frame decides when the far end can answer: the
// owner is woken a little before it, and write() waits the rest out on the
// clock, so the piece is handed over when its wire time ends, neither a
// wake-up late nor a moment early.  Other pieces are woken for when due.
TEST(PacedWriter, TheLastPieceOfAFrameIsHandedOverOnTime) {
  PtyLine line(115200);
  ASSERT_TRUE(line.ok);
  const SerialPort& port = line.port;
  PacedWriter w;
  const auto t0 = PacedWriter::Clock::now();
  w.start(port, 10, t0, t0);  // pieces of 8 and 2
  w.end_on_time();
  EXPECT_EQ(w.deadline(t0), t0 + wire_time(port, 8));
  ASSERT_EQ(w.write(port, t0 + wire_time(port, 8)).size(), 8u);
  const auto due = t0 + wire_time(port, 8) + wire_time(port, 2);
  EXPECT_EQ(w.deadline(t0 + wire_time(port, 8)), due - PacedWriter::kEarlyWake);
  EXPECT_FALSE(w.write_due(due - PacedWriter::kEarlyWake - std::chrono::nanoseconds(1)));
  ASSERT_EQ(w.write(port, due - PacedWriter::kEarlyWake).size(), 2u);
  EXPECT_GE(PacedWriter::Clock::now(), due) << "handed over before its wire time ended";
  EXPECT_TRUE(w.complete(port, due));
}

// On a pseudo-terminal a chunk goes out in pieces whose wire time is at
// most a quarter of the silence that ends a frame, so the far end never
// sees a gap near that silence inside a frame.
TEST(PacedWriter, PiecesTakeAQuarterOfTheSilenceAtMost) {
  PtyLine line;
  ASSERT_TRUE(line.ok);
  SerialPort& port = line.port;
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
    w.start(port, 16, t, t);
    std::size_t written = 0;
    while (written < 16) {
      t = w.deadline(t);
      const std::size_t n = w.write(port, t).size();
      ASSERT_EQ(n, std::min(c.piece, 16 - written)) << c.baud;
      written += n;
    }
    std::uint8_t drain[64];
    while (serial_read(SerialPort{line.pty.master}, drain, sizeof drain) > 0) {
    }
  }
}

TEST(Serial, APlainReaderOfThePseudoTerminalWaitsForBytes) {
  // `cat SLAVE` must keep reading while nothing comes, not take the first
  // empty read for the end of the file.
  PseudoTerminal pty;
  SerialHandle keepalive;
  ASSERT_EQ(open_pseudo_terminal(pty, keepalive), 0);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    execl("/bin/cat", "cat", pty.slave_path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  usleep(300000);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "cat ended on an idle pseudo-terminal";
  ASSERT_EQ(write(static_cast<int>(pty.master.native()), "hello", 5), 5);
  char got[5] = {};
  std::size_t n = 0;
  while (n < sizeof got) {
    const ssize_t r = read(out[0], got + n, sizeof got - n);
    if (r <= 0) break;
    n += static_cast<std::size_t>(r);
  }
  EXPECT_EQ(std::string(got, n), "hello");
  kill(pid, SIGTERM);
  waitpid(pid, &status, 0);
  close(out[0]);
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
