// The serial driver's edges on a real pseudo-terminal: Gateway/Modbus
// route rules, port names, the port list, the wait ticks and the nt_sio
// direct routines with their status codes.
#include "link/serial_driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "link/nt_sio.h"
#include "link/symax.h"

namespace txl::link {
namespace {

using Clock = std::chrono::steady_clock;

// The far end of a pseudo-terminal; the link opens the slave path.
struct Pty {
  Pty() { EXPECT_EQ(platform::open_pseudo_terminal(pty, keepalive), 0); }
  ~Pty() {
    platform::close_fd(pty.master_fd);
    platform::close_fd(keepalive);
  }
  platform::PseudoTerminal pty;
  int keepalive = -1;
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
  EXPECT_EQ(read(p.pty.master_fd, got, sizeof got), 3);
  EXPECT_EQ(got[2], 0x10);

  auto t0 = Clock::now();
  EXPECT_EQ(_readuart(port, 0, got, 4, &moved), kUartTimeout);  // 1 ms, not forever
  EXPECT_EQ(moved, 0);
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
  ASSERT_EQ(write(p.pty.master_fd, "abc", 3), 3);
  t0 = Clock::now();
  EXPECT_EQ(_readuart(port, 5, got, 4, &moved), kUartTimeout);
  EXPECT_EQ(moved, 3);
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(45));
  ASSERT_EQ(write(p.pty.master_fd, "wxyz", 4), 4);
  EXPECT_EQ(_readuart(port, -1, got, 4, &moved), kUartOk);
  EXPECT_EQ(std::string(got, got + 4), "wxyz");
  EXPECT_EXIT(_setuart(port, 9600, 4, 1, 0, 0), ::testing::ExitedWithCode(1),
              "");  // refused: ends the program
  EXPECT_EQ(_closeuart(port), kUartOk);
}

}  // namespace
}  // namespace txl::link
