// The Waiter over wake events and loopback sockets, on each system: what
// is ready before a wait ends it at once, what is not ready lets it run to
// its timeout, and another thread's wake ends an unlimited wait.
#include "platform/waiter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/serial.h"
#include "platform/socket.h"

namespace txl::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Waiter, WakeEventIsLevelTriggeredAndEndsAnUnlimitedWait) {
  WakeEvent wake;
  ASSERT_TRUE(wake.valid());
  Waiter waiter;
  const std::size_t k = waiter.add(wake);
  const auto start = Clock::now();
  EXPECT_FALSE(waiter.wait(30ms));
  EXPECT_GE(Clock::now() - start, 25ms);
  EXPECT_FALSE(waiter.ready(k).readable);

  wake.signal();
  EXPECT_TRUE(waiter.wait(-1ns));
  EXPECT_TRUE(waiter.wait(-1ns));  // still set: waiting does not clear it
  EXPECT_TRUE(waiter.ready(k).readable);
  wake.clear();
  EXPECT_FALSE(waiter.wait(0ns));

  std::thread waker([&] {
    std::this_thread::sleep_for(20ms);
    wake.signal();
  });
  EXPECT_TRUE(waiter.wait(-1ns));
  waker.join();
  EXPECT_TRUE(waiter.ready(k).readable);
}

TEST(Waiter, LoopbackSocketsAcceptReadWriteAndEnd) {
  Socket listener;
  std::uint16_t port = 0;
  ASSERT_EQ(socket_listen_loopback(0, listener, port), 0);
  const Socket client = socket_create();
  ASSERT_TRUE(client.valid());
  ASSERT_EQ(socket_connect(client, 0x7F000001, port), 0);
  ASSERT_EQ(socket_set_nonblocking(client), 0);

  WakeEvent wake;
  Waiter waiter;
  waiter.add(wake);
  const std::size_t incoming = waiter.add(listener, true, false);
  ASSERT_TRUE(waiter.wait(2s));
  EXPECT_TRUE(waiter.ready(incoming).readable);
  const Socket served = socket_accept(listener);
  ASSERT_TRUE(served.valid());

  // Nothing sent yet: a wait for input runs to its end; one for output
  // (and a source wanted for neither) does not hold it up.
  waiter.clear();
  const std::size_t out = waiter.add(client, true, true);
  ASSERT_TRUE(waiter.wait(2s));
  EXPECT_TRUE(waiter.ready(out).writable);
  EXPECT_FALSE(waiter.ready(out).readable);
  waiter.clear();
  const std::size_t in = waiter.add(served, true, false);
  const std::size_t idle = waiter.add(client, false, false);
  EXPECT_FALSE(waiter.wait(20ms));

  const std::uint8_t request[] = {1, 2, 3};
  ASSERT_EQ(socket_send(client, request, sizeof request), 3);
  ASSERT_TRUE(waiter.wait(2s));
  EXPECT_TRUE(waiter.ready(in).readable);
  ASSERT_TRUE(waiter.wait(0ns));  // not taken yet: still readable
  std::uint8_t got[8];
  EXPECT_EQ(socket_recv(served, got, sizeof got), 3);
  EXPECT_EQ(socket_recv(served, got, sizeof got), -kSocketWouldBlock);
  EXPECT_FALSE(waiter.wait(20ms));
  EXPECT_FALSE(waiter.ready(idle).readable);

  // The peer ends the connection: the end of the stream is to be taken.
  socket_close(client);
  ASSERT_TRUE(waiter.wait(2s));
  EXPECT_TRUE(waiter.ready(in).readable || waiter.ready(in).hangup);
  EXPECT_EQ(socket_recv(served, got, sizeof got), 0);
  socket_close(served);
  socket_close(listener);
}

}  // namespace
}  // namespace txl::platform
