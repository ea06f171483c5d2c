// Modbus RTU and ASCII links on a real pseudo-terminal, with the test as a
// scripted slave on the master side: the frames on the wire, replies that
// are too long, that fail their check or carry an exception.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/crc16.h"
#include "link/link.h"

namespace txl::link {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

Bytes with_crc(Bytes frame) {
  const std::uint16_t crc = crc16(frame);
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The slave end of a pseudo-terminal, answering each request the link sends
// with the next scripted reply.  The link opens the other end by its path.
class ScriptedSlave {
 public:
  ScriptedSlave() {
    char name[128];
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) ADD_FAILURE() << "openpty failed";
    termios t{};
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
    path_ = name;
  }
  ~ScriptedSlave() {
    if (thread_.joinable()) thread_.join();
    ::close(master_);
    ::close(slave_);
  }
  const std::string& path() const { return path_; }

  // Answers requests in turn; a request ends with LF or 30 ms of silence.
  void serve(std::vector<Bytes> replies) {
    thread_ = std::thread([this, replies] {
      for (const Bytes& reply : replies) {
        Bytes request;
        for (;;) {
          pollfd p{master_, POLLIN, 0};
          if (::poll(&p, 1, request.empty() ? 5000 : 30) != 1) break;
          std::uint8_t buf[512];
          const ssize_t n = ::read(master_, buf, sizeof buf);
          if (n <= 0) break;
          request.insert(request.end(), buf, buf + n);
          if (request.back() == '\n') break;
        }
        if (request.empty()) return;
        requests.push_back(request);
        const std::size_t first = std::min(reply.size(), split_at_);
        if (first > 0 && ::write(master_, reply.data(), first) < 0) return;
        if (first == reply.size()) continue;
        std::this_thread::sleep_for(stall_);
        if (::write(master_, reply.data() + first, reply.size() - first) < 0) return;
      }
    });
  }
  void join() { thread_.join(); }
  // Every reply stalls for `stall` after its first `split_at` bytes.
  void stall_after(std::size_t split_at, std::chrono::milliseconds stall) {
    split_at_ = split_at;
    stall_ = stall;
  }

  std::vector<Bytes> requests;

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::thread thread_;
  std::size_t split_at_ = SIZE_MAX;
  std::chrono::milliseconds stall_{0};
};

TEST(ModbusRtuLink, ReadsAndWritesWithTheExactFrames) {
  ScriptedSlave slave;
  slave.serve({with_crc({1, 3, 4, 0x12, 0x34, 0xAB, 0xCD}), with_crc({1, 0x10, 0x9C, 0x40, 0, 1})});
  LinkHandle* h = OpenModbusRtu(slave.path().c_str(), 1);
  ASSERT_NE(h, nullptr);
  std::uint16_t words[2] = {};
  EXPECT_EQ(ReadRegisters(h, 1, 2, words), 2) << LinkErrorText(h);
  EXPECT_EQ(words[0], 0x1234);
  EXPECT_EQ(words[1], 0xABCD);
  const std::uint16_t value = 7;
  EXPECT_EQ(WriteRegisters(h, 40001, 1, &value), 1) << LinkErrorText(h);
  CloseLink(h);
  slave.join();
  ASSERT_EQ(slave.requests.size(), 2u);
  EXPECT_EQ(slave.requests[0], (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B}));
  EXPECT_EQ(slave.requests[1], with_crc({1, 0x10, 0x9C, 0x40, 0, 1, 2, 0, 7}));
}

TEST(ModbusRtuLink, AnOverlongReplyEndsTheWaitAtOnce) {
  ScriptedSlave slave;
  Bytes flood(300, 0x01);
  slave.serve({flood, with_crc({1, 0x83, 2})});
  LinkHandle* h = OpenModbusRtu(slave.path().c_str(), 1);
  ASSERT_NE(h, nullptr);
  std::uint16_t w;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadRegisters(h, 1, 1, &w), 0);
  EXPECT_STREQ(LinkErrorText(h), "No reply to read command");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);  // the reply timeout is 5 s
  std::this_thread::sleep_for(100ms);                       // let the line fall silent
  EXPECT_EQ(ReadRegisters(h, 1, 1, &w), 0);
  EXPECT_STREQ(LinkErrorText(h), "Modbus error reply 2 ILLEGAL DATA ADDRESS");
  CloseLink(h);
}

// A reply is ended by the length its function and byte count give: a stall
// longer than the end-of-frame silence inside it does not split it, and one
// that fails its CRC at that length ends the request at once.
TEST(ModbusRtuLink, AReplyEndsAtItsLengthNotAtASilence) {
  ScriptedSlave stalling;
  stalling.stall_after(4, 60ms);  // the silence that ends a frame is 20 ms at 9600 baud
  stalling.serve({with_crc({1, 3, 4, 0x12, 0x34, 0xAB, 0xCD}), with_crc({1, 0x10, 0, 0, 0, 1})});
  LinkHandle* h = OpenModbusRtu(stalling.path().c_str(), 1);
  ASSERT_NE(h, nullptr);
  SetLineParameters(h, 9600, 1, 1, 100, 8);
  std::uint16_t words[2] = {};
  EXPECT_EQ(ReadRegisters(h, 1, 2, words), 2) << LinkErrorText(h);
  EXPECT_EQ(words[1], 0xABCD);
  EXPECT_EQ(WriteRegisters(h, 1, 1, words), 1) << LinkErrorText(h);
  CloseLink(h);

  ScriptedSlave corrupting;
  Bytes bad_read = with_crc({1, 3, 2, 0x12, 0x34});
  bad_read[3] ^= 0x40;
  Bytes bad_write = with_crc({1, 0x10, 0, 0, 0, 1});
  bad_write.back() ^= 0x01;
  corrupting.serve({bad_read, bad_write, with_crc({1, 3, 2, 0x56, 0x78})});
  h = OpenModbusRtu(corrupting.path().c_str(), 1);
  ASSERT_NE(h, nullptr);
  SetLineParameters(h, 9600, 1, 1, 200, 8);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadRegisters(h, 1, 1, words), 0);
  EXPECT_STREQ(LinkErrorText(h), "Read reply failed its CRC check");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);  // the reply timeout is 2 s
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(WriteRegisters(h, 1, 1, words), 0);
  EXPECT_STREQ(LinkErrorText(h), "Write reply failed its CRC check");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_EQ(ReadRegisters(h, 1, 1, words), 1) << LinkErrorText(h);  // and the next reply is taken
  EXPECT_EQ(words[0], 0x5678);
  CloseLink(h);
}

TEST(ModbusAsciiLink, FramesChecksAndExceptions) {
  ScriptedSlave slave;
  slave.serve({text(":0103020102F7\r\n"), text(":0103020102f7\r\n"), text(":0190036C\r\n")});
  LinkHandle* h = OpenModbusAscii(slave.path().c_str(), 1);
  ASSERT_NE(h, nullptr);
  SetLineParameters(h, 19200, 0, 1, 20, 8);
  std::uint16_t w = 0;
  EXPECT_EQ(ReadRegisters(h, 1, 1, &w), 1) << LinkErrorText(h);
  EXPECT_EQ(w, 0x0102);
  EXPECT_EQ(ReadRegisters(h, 1, 1, &w), 0);  // lowercase digits: the LRC fails, the reply is dropped
  EXPECT_STREQ(LinkErrorText(h), "No reply to read command");
  EXPECT_EQ(WriteRegisters(h, 1, 1, &w), 0);
  EXPECT_STREQ(LinkErrorText(h), "Modbus error reply 3 ILLEGAL DATA VALUE");
  CloseLink(h);
  slave.join();
  ASSERT_EQ(slave.requests.size(), 3u);
  EXPECT_EQ(slave.requests[0], text(":010300000001FB\r\n"));
  EXPECT_EQ(slave.requests[2], text(":011000000001020102E9\r\n"));
}

TEST(ModbusSerialLink, OpenFailsForAPortThatIsNotThere) {
  EXPECT_EQ(OpenModbusRtu("/dev/no-such-port", 1), nullptr);
  EXPECT_EQ(OpenModbusAscii("COM99", 1), nullptr);
}

}  // namespace
}  // namespace txl::link
