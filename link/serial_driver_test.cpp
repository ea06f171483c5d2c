// The serial driver's edges on a real pseudo-terminal: Gateway/Modbus
// route rules, port names, the port list, the wait ticks, the pace of a
// frame longer than a chunk, and the nt_sio direct routines with their
// status codes.
#include "link/serial_driver.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "link/link.h"
#include "link/nt_sio.h"
#include "link/symax.h"

namespace txl::link {
namespace {

using Clock = std::chrono::steady_clock;

// The far end of a pseudo-terminal; the link opens the slave path.
struct Pty {
  Pty() { EXPECT_EQ(platform::open_pseudo_terminal(pty, keepalive), 0); }
  ~Pty() {
    platform::close_serial_handle(pty.master);
    platform::close_serial_handle(keepalive);
  }
  platform::PseudoTerminal pty;
  platform::SerialHandle keepalive;
};

Route route_of(std::initializer_list<int> drops) {
  Route r;
  for (int d : drops) r.drops[r.count++] = static_cast<std::uint16_t>(d);
  return r;
}

LinkHandle* open_flagged(const std::string& path, const Route& r) {
  return OpenSerialLink(path.c_str(), 0, r, 1, kSymaxLinkOps, kSymaxFraming, 1);
}

TEST(SerialDriver, ReadIntervalFollowsTheBaudRate) {
  EXPECT_EQ(read_interval_for(9600), 20);
  EXPECT_EQ(read_interval_for(19200), 12);
  EXPECT_EQ(read_interval_for(1200), 132);
}

TEST(SerialDriver, GatewayAndModbusRoutes) {
  Pty p;
  EXPECT_EQ(open_flagged(p.pty.slave_path, route_of({1, 2, 3, 4, 5, 6, 7, 8})), nullptr);
  LinkHandle* h = open_flagged(p.pty.slave_path, route_of({5, 2, 3, 4, 5, 6, 7}));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->route.count, 8);
  EXPECT_EQ(h->route.drops[0], 105);
  EXPECT_EQ(h->route.drops[1], 5);
  EXPECT_EQ(h->route.drops[7], 7);
  EXPECT_EQ(h->read_chunk_size, 258);
  CloseLink(h);
  h = open_flagged(p.pty.slave_path, route_of({105}));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->route.drops[0], 5);
  CloseLink(h);
  h = OpenSymax(p.pty.slave_path.c_str(), 0, route_of({1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_NE(h, nullptr);  // Sy/Max takes eight drops as they are
  EXPECT_EQ(h->route.count, 8);
  EXPECT_EQ(h->read_chunk_size, 8);
  CloseLink(h);
}

TEST(SerialDriver, PortNamesAndList) {
  Pty p;
  setenv("TXL_COM1234", p.pty.slave_path.c_str(), 1);
  EXPECT_EQ(ResolvePortName("com12345"), p.pty.slave_path);  // cut to seven: COM1234
  EXPECT_EQ(ResolvePortName("COM1234:"), p.pty.slave_path);  // the ":" falls to the cut
  EXPECT_EQ(ResolvePortName(p.pty.slave_path), p.pty.slave_path);
  EXPECT_EQ(ResolvePortName("COMX"), "");
  EXPECT_EQ(ResolvePortName("relative/path"), "");
  unsetenv("TXL_COM1234");
  for (int n = 1; n <= 45; ++n) setenv(("TXL_COM" + std::to_string(n)).c_str(), "/dev/null", 1);
  const auto& ports = ListSerialPorts();
  EXPECT_EQ(ports.size(), 39u);
  EXPECT_EQ(ports.front(), "COM1");
  EXPECT_EQ(ports.back(), "COM39");
  for (int n = 1; n <= 45; ++n) unsetenv(("TXL_COM" + std::to_string(n)).c_str());
}

int ticks_seen = 0;
int count_ticks(void*) { return ++ticks_seen, 1; }

TEST(SerialDriver, WaitTicksCallTheIdleRoutine) {
  Pty p;
  LinkHandle* h = OpenSymax(p.pty.slave_path.c_str(), 0, Route{});
  ASSERT_NE(h, nullptr);
  SetIdleCallback(h, count_ticks, nullptr);
  EXPECT_EQ(WaitForFrame(h, 0), nullptr);
  EXPECT_EQ(ticks_seen, 0);
  const auto t0 = Clock::now();
  EXPECT_EQ(WaitForFrame(h, 5), nullptr);
  EXPECT_EQ(ticks_seen, 5);
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(45));
  EXPECT_EQ(SetLineParameters(h, 19200, 2, 2, 77, 7), 1);  // refused format on a pty: the rest is kept
  EXPECT_EQ(h->read_interval_ms, 12);
  EXPECT_EQ(h->port.baud, 19200u);
  EXPECT_EQ(h->reply_timeout, 77);
  CloseLink(h);
  EXPECT_EQ(SetLineParameters(h, 9600, 0, 1, 10, 8), 0);
}

// Each call's parity and stop-bit codes, in order on one handle: a parity
// code outside 0..4 leaves the parity of the call before.
TEST(SerialDriver, LineParameterCodes) {
  Pty p;
  LinkHandle* h = OpenSymax(p.pty.slave_path.c_str(), 0, Route{});
  ASSERT_NE(h, nullptr);
  using platform::Parity;
  const struct {
    int parity, stop;
    Parity want_parity;
    unsigned want_stop;
  } cases[] = {{0, 1, Parity::kNone, 1}, {5, 2, Parity::kNone, 2},  {2, 0, Parity::kOdd, 1},
               {-1, 3, Parity::kOdd, 1}, {3, 2, Parity::kSpace, 2}, {4, 1, Parity::kMark, 1},
               {1, 1, Parity::kEven, 1}};
  for (const auto& c : cases) {
    ASSERT_EQ(SetLineParameters(h, 9600, c.parity, c.stop, 500, 8), 1);
    EXPECT_EQ(h->line_settings.parity, c.want_parity) << c.parity;
    EXPECT_EQ(h->line_settings.stop_bits, c.want_stop) << c.stop;
  }
  CloseLink(h);
}

TEST(SerialDriver, ReservedAndCorruptLinkTypes) {
  Pty p;
  LinkHandle* h = OpenSymax(p.pty.slave_path.c_str(), 0, Route{});
  ASSERT_NE(h, nullptr);
  std::uint16_t w[1];
  EXPECT_EQ(ReadRegisters(h, 0, 1, w), 0);
  h->link_type = kLinkReserved3;
  EXPECT_EQ(ReadRegisters(h, 1, 1, w), 0);
  EXPECT_STREQ(LinkErrorText(h), "Illegal read register");  // left as it was
  EXPECT_EQ(WriteRegisters(h, 1, 1, w), 0);
  EXPECT_STREQ(LinkErrorText(h), "Illegal read register");
  h->link_type = 7;
  EXPECT_EQ(ReadRegisters(h, 1, 1, w), 0);
  EXPECT_STREQ(LinkErrorText(h), "Handle corruption 3");
  h->link_type = kLinkSymax;
  CloseLink(h);
}

TEST(SerialDriver, BufferShortageFlushesTheQueues) {
  Pty p;
  LinkHandle* h = OpenSymax(p.pty.slave_path.c_str(), 0, Route{});
  ASSERT_NE(h, nullptr);
  LinkBuffer* held[3];
  for (auto& b : held) ASSERT_NE(b = TakeBuffer(*h), nullptr);
  EXPECT_EQ(TakeBuffer(*h), nullptr);
  std::uint16_t w[1];
  EXPECT_EQ(ReadRegisters(h, 1, 1, w), 0);
  EXPECT_STREQ(LinkErrorText(h), "Buffer shortage, try again");
  {
    std::lock_guard<std::mutex> g(h->lock);
    h->line.receive_queue.push(held[0]);
    h->line.receive_queue.push(held[1]);
  }
  FlushLinkQueues(h);
  EXPECT_EQ(h->pool.free_count(), 2u);
  ReleaseBuffer(*h, held[2]);
  CloseLink(h);  // the handle's buffers go with it (the sanitizer build checks)
}

// A pseudo-terminal delivers what it is given at once.  A Modbus RTU write
// of 128 registers (265 bytes, more than one 258-byte chunk) must still reach
// the far end as a line would deliver it: spread over its wire time, with no
// pause near the inter-byte interval that ends an RTU frame.
TEST(SerialDriver, AFrameLongerThanAChunkArrivesAtLinePace) {
  Pty p;
  LinkHandle* h = OpenModbusRtu(p.pty.slave_path.c_str(), 1);
  ASSERT_NE(h, nullptr);
  SetLineParameters(h, 9600, 0, 1, 30, 8);
  std::uint16_t words[128] = {};
  std::thread master([&] { WriteRegisters(h, 1, 128, words); });  // no reply: it times out

  constexpr std::size_t kFrame = 265;
  std::size_t got = 0;
  Clock::time_point first{}, last{};
  Clock::duration longest_pause{};
  while (got < kFrame) {
    pollfd pfd{static_cast<int>(p.pty.master.native()), POLLIN, 0};
    if (poll(&pfd, 1, 1000) <= 0) break;
    std::uint8_t buf[300];
    const ssize_t n = read(static_cast<int>(p.pty.master.native()), buf, sizeof buf);
    if (n <= 0) continue;
    const auto t = Clock::now();
    if (got == 0) first = t;
    if (got > 0) longest_pause = std::max(longest_pause, t - last);
    last = t;
    got += static_cast<std::size_t>(n);
  }
  master.join();
  CloseLink(h);
  ASSERT_EQ(got, kFrame);
  EXPECT_LT(longest_pause, std::chrono::milliseconds(read_interval_for(9600)));
  // 8N1: 10 bits a byte; the last piece (at most 8 bytes) starts its wire time on arrival.
  EXPECT_GE(last - first, std::chrono::microseconds((kFrame - 8) * 10 * 1'000'000 / 9600));
}

TEST(NtSio, StatusCodesAndTimeouts) {
  UartPort* port = nullptr;
  EXPECT_EQ(_openuart("/nonexistent/tty", 3, &port), kUartNotFound);
  EXPECT_EQ(_openuart("COM98", 3, &port), kUartNotFound);
  EXPECT_EQ(_closeuart(nullptr), kUartInvalid);
  Pty p;
  ASSERT_EQ(_openuart(p.pty.slave_path.c_str(), 3, &port), kUartOk);
  EXPECT_EQ(_setuart(port, 9600, 8, 1, 0, 0), kUartOk);
  const std::uint8_t hello[] = {'h', 'i', 0x10};
  int moved = 0;
  EXPECT_EQ(_writeuart(port, 10, hello, 3, &moved), kUartOk);
  EXPECT_EQ(moved, 3);
  std::uint8_t got[8] = {};
  usleep(20000);
  EXPECT_EQ(read(static_cast<int>(p.pty.master.native()), got, sizeof got), 3);
  EXPECT_EQ(got[2], 0x10);

  auto t0 = Clock::now();
  EXPECT_EQ(_readuart(port, 0, got, 4, &moved), kUartTimeout);  // 1 ms, not forever
  EXPECT_EQ(moved, 0);
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
  ASSERT_EQ(write(static_cast<int>(p.pty.master.native()), "abc", 3), 3);
  t0 = Clock::now();
  EXPECT_EQ(_readuart(port, 5, got, 4, &moved), kUartTimeout);
  EXPECT_EQ(moved, 3);
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(45));
  ASSERT_EQ(write(static_cast<int>(p.pty.master.native()), "wxyz", 4), 4);
  EXPECT_EQ(_readuart(port, -1, got, 4, &moved), kUartOk);
  EXPECT_EQ(std::string(got, got + 4), "wxyz");
  EXPECT_EXIT(_setuart(port, 9600, 4, 1, 0, 0), ::testing::ExitedWithCode(1),
              "");  // refused: ends the program
  EXPECT_EQ(_closeuart(port), kUartOk);
}

// Parity codes of _setuart; any other code leaves the parity the device
// had, which after the open is none.
TEST(NtSio, SetuartParityCodes) {
  Pty p;
  UartPort* port = nullptr;
  ASSERT_EQ(_openuart(p.pty.slave_path.c_str(), 3, &port), kUartOk);
  EXPECT_EQ(_setuart(port, 9600, 8, 1, 3, 0), kUartOk);
  EXPECT_EQ(port->settings.parity, platform::Parity::kNone) << "as the device had it";
  const struct {
    int code;
    platform::Parity parity;
  } cases[] = {{1, platform::Parity::kEven}, {3, platform::Parity::kEven},  {2, platform::Parity::kOdd},
               {4, platform::Parity::kOdd},  {5, platform::Parity::kSpace}, {6, platform::Parity::kMark},
               {7, platform::Parity::kMark}, {0, platform::Parity::kNone},  {-1, platform::Parity::kNone}};
  for (const auto& c : cases) {
    EXPECT_EQ(_setuart(port, 9600, 8, 1, c.code, 0), kUartOk) << c.code;
    EXPECT_EQ(port->settings.parity, c.parity) << c.code;
  }
  EXPECT_EQ(_closeuart(port), kUartOk);
}

}  // namespace
}  // namespace txl::link
