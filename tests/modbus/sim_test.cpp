// txlsim's Modbus front ends: against the link layer (RTU, ASCII, TCP),
// against mbpoll as an independent master (RTU, TCP), and against raw
// TCP and RTU frames for what a master built on the link cannot provoke.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/crc16.h"
#include "link/link.h"
#include "tests/modbus/peer.h"

namespace txl {
namespace {

using link::LinkHandle;
using testing::PeerProcess;

// A txlsim with one Modbus front end; `where` is the pseudo-terminal path or
// the TCP port it announced.
class Sim {
 public:
  explicit Sim(const std::string& protocol, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {TXLSIM, "--protocol", protocol, "--set", "10=1000", "--set", "16384=7"};
    if (protocol == "tcp") argv.insert(argv.end(), {"--tcp-port", "0"});
    argv.insert(argv.end(), extra.begin(), extra.end());
    process_ = std::make_unique<PeerProcess>(argv);
    where_ = process_->read_line(10000);
    if (protocol == "tcp" && where_.rfind("127.0.0.1:", 0) == 0) port_ = std::stoi(where_.substr(10));
  }
  bool ok() const { return port_ > 0 || where_.rfind("/dev/", 0) == 0; }
  const std::string& path() const { return where_; }
  int port() const { return port_; }

 private:
  std::unique_ptr<PeerProcess> process_;
  std::string where_;
  int port_ = 0;
};

LinkHandle* open_link(const std::string& protocol, const Sim& sim, int address) {
  LinkHandle* h = protocol == "rtu"     ? link::OpenModbusRtu(sim.path().c_str(), address)
                  : protocol == "ascii" ? link::OpenModbusAscii(sim.path().c_str(), address)
                                        : link::OpenModbusTcp("127.0.0.1", sim.port(), address);
  if (h != nullptr) link::SetLineParameters(h, 9600, 0, 1, 100, 8);
  return h;
}

class SimLink : public ::testing::TestWithParam<std::string> {};

// The largest blocks the protocol allows, 123 registers written and 125
// read, whose RTU frames are longer than one chunk of the serial driver and
// must still reach the far end without a silence that would end them; one
// more is refused as libmodbus refuses it.
TEST_P(SimLink, TheLargestBlocksAndTheEndOfTheRegisters) {
  Sim sim(GetParam());
  ASSERT_TRUE(sim.ok()) << sim.path();
  LinkHandle* h = open_link(GetParam(), sim, 1);
  ASSERT_NE(h, nullptr);
  const bool tcp = GetParam() == "tcp";
  std::uint16_t out[128], in[128] = {};
  for (int i = 0; i < 128; ++i) out[i] = static_cast<std::uint16_t>(40000 + i);
  EXPECT_EQ(link::WriteRegisters(h, 3001, 123, out), tcp ? 1 : 123) << link::LinkErrorText(h);
  EXPECT_EQ(link::WriteRegisters(h, 3124, 2, out + 123), tcp ? 1 : 2) << link::LinkErrorText(h);
  EXPECT_EQ(link::ReadRegisters(h, 3001, 125, in), tcp ? 1 : 125) << link::LinkErrorText(h);
  EXPECT_EQ(std::vector<std::uint16_t>(in, in + 125), std::vector<std::uint16_t>(out, out + 125));
  const char* const too_many = tcp ? "ILLEGAL DATA VALUE" : "Modbus error reply 3 ILLEGAL DATA VALUE";
  EXPECT_EQ(link::WriteRegisters(h, 3001, 124, out), 0);
  EXPECT_STREQ(link::LinkErrorText(h), too_many);
  EXPECT_EQ(link::ReadRegisters(h, 3001, 126, in), 0);
  EXPECT_STREQ(link::LinkErrorText(h), too_many);
  EXPECT_EQ(link::WriteRegisters(h, 3001, 128, out), 0);
  EXPECT_STREQ(link::LinkErrorText(h), too_many);
  EXPECT_EQ(link::ReadRegisters(h, 10, 1, in), 1) << link::LinkErrorText(h);
  EXPECT_EQ(in[0], 1000);
  EXPECT_EQ(link::ReadRegisters(h, 16384, 1, in), 1) << link::LinkErrorText(h);
  EXPECT_EQ(in[0], 7);
  EXPECT_EQ(link::ReadRegisters(h, 16384, 2, in), 0);
  EXPECT_STREQ(link::LinkErrorText(h),
               tcp ? "ILLEGAL DATA ADDRESS" : "Modbus error reply 2 ILLEGAL DATA ADDRESS");
  EXPECT_EQ(link::WriteRegisters(h, 0, 1, out), 0);  // register 0 is data address 0xFFFF
  EXPECT_STREQ(link::LinkErrorText(h),
               tcp ? "ILLEGAL DATA ADDRESS" : "Modbus error reply 2 ILLEGAL DATA ADDRESS");
  link::CloseLink(h);
}

TEST_P(SimLink, AnotherSlaveAddressGetsNoReply) {
  Sim sim(GetParam(), {"--address", "5"});
  ASSERT_TRUE(sim.ok()) << sim.path();
  LinkHandle* h = open_link(GetParam(), sim, 1);
  ASSERT_NE(h, nullptr);
  link::SetLineParameters(h, 9600, 0, 1, 20, 8);
  std::uint16_t w;
  EXPECT_EQ(link::ReadRegisters(h, 10, 1, &w), 0);
  EXPECT_STREQ(link::LinkErrorText(h), GetParam() == "tcp" ? "Reply timeout" : "No reply to read command");
  link::CloseLink(h);
  h = open_link(GetParam(), sim, 5);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(link::ReadRegisters(h, 10, 1, &w), 0) << link::LinkErrorText(h);
  EXPECT_EQ(w, 1000);
  link::CloseLink(h);
}

// txlreg carries a block longer than one standard request as several, 125
// registers read and 123 written at a time, which txlsim (like any standard
// slave) takes.
TEST_P(SimLink, TxlregSplitsLongBlocksAtTheModbusLimits) {
  Sim sim(GetParam());
  ASSERT_TRUE(sim.ok()) << sim.path();
  const std::vector<std::string> where =
      GetParam() == "tcp"
          ? std::vector<std::string>{"--host", "127.0.0.1", "--tcp-port", std::to_string(sim.port())}
          : std::vector<std::string>{"--port", sim.path()};
  std::vector<std::string> args = {TXLREG, "--link", GetParam()};
  args.insert(args.end(), where.begin(), where.end());
  std::vector<std::string> write = args, read = args;
  write.insert(write.end(), {"write", "3001"});
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    write.push_back(std::to_string(20000 + i));
    expected += std::to_string(20000 + i) + "\n";
  }
  read.insert(read.end(), {"read", "3001", "300"});
  EXPECT_EQ(PeerProcess(write, true).read_all(15000), "");
  EXPECT_EQ(PeerProcess(read, true).read_all(15000), expected);
}

INSTANTIATE_TEST_SUITE_P(FrontEnds, SimLink, ::testing::Values("rtu", "ascii", "tcp"));

// mbpoll as the master: one poll (or one write of `values`), its output
// (stdout and stderr) returned.
std::string mbpoll(const Sim& sim, bool tcp, std::vector<std::string> args,
                   const std::vector<std::string>& values = {}) {
  std::vector<std::string> argv = {MBPOLL, "-1", "-o", "2"};
  if (tcp) {
    argv.insert(argv.end(), {"-m", "tcp", "-p", std::to_string(sim.port())});
  } else {
    argv.insert(argv.end(), {"-m", "rtu", "-b", "9600", "-P", "none"});
  }
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(tcp ? "127.0.0.1" : sim.path());
  argv.insert(argv.end(), values.begin(), values.end());
  PeerProcess p(argv, true);
  return p.read_all(15000);
}

class SimMbpoll : public ::testing::TestWithParam<std::string> {};

TEST_P(SimMbpoll, ReadsWritesAndExceptions) {
  if (std::string(MBPOLL).empty()) GTEST_SKIP() << "mbpoll is not installed";
  const bool tcp = GetParam() == "tcp";
  Sim sim(GetParam());
  ASSERT_TRUE(sim.ok()) << sim.path();
  // mbpoll's references count from 1, as module registers do.
  std::string out = mbpoll(sim, tcp, {"-a", "1", "-r", "9", "-c", "2"});
  EXPECT_NE(out.find("[9]: \t0\n[10]: \t1000\n"), std::string::npos) << out;
  out = mbpoll(sim, tcp, {"-a", "1", "-r", "20"}, {"65535", "65534", "300"});
  EXPECT_NE(out.find("Written 3 references."), std::string::npos) << out;
  out = mbpoll(sim, tcp, {"-a", "1", "-r", "20", "-c", "3"});
  EXPECT_NE(out.find("[20]: \t65535 (-1)\n[21]: \t65534 (-2)\n[22]: \t300\n"), std::string::npos) << out;
  out = mbpoll(sim, tcp, {"-a", "1", "-r", "16384", "-c", "2"});
  EXPECT_NE(out.find("Illegal data address"), std::string::npos) << out;
  out = mbpoll(sim, tcp, {"-a", "1", "-t", "3", "-r", "9", "-c", "2"});  // input registers: function 4
  EXPECT_NE(out.find("[9]: \t0\n[10]: \t1000\n"), std::string::npos) << out;
  out = mbpoll(sim, tcp, {"-a", "1", "-r", "23"}, {"4660"});  // one value: function 6
  EXPECT_NE(out.find("Written 1 references."), std::string::npos) << out;
  out = mbpoll(sim, tcp, {"-a", "1", "-t", "0", "-r", "1", "-c", "1"});  // coils: function 1
  EXPECT_NE(out.find("Illegal function"), std::string::npos) << out;

  // What mbpoll wrote is what the link reads.
  LinkHandle* h = open_link(GetParam(), sim, 1);
  ASSERT_NE(h, nullptr);
  std::uint16_t w[4] = {};
  EXPECT_NE(link::ReadRegisters(h, 20, 4, w), 0) << link::LinkErrorText(h);
  EXPECT_EQ(w[0], 65535);
  EXPECT_EQ(w[1], 65534);
  EXPECT_EQ(w[2], 300);
  EXPECT_EQ(w[3], 4660);
  link::CloseLink(h);
}

INSTANTIATE_TEST_SUITE_P(Masters, SimMbpoll, ::testing::Values("rtu", "tcp"));

// Raw Modbus TCP frames to the simulator: what comes back.
class RawTcp {
 public:
  explicit RawTcp(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawTcp() { ::close(fd_); }
  bool connected() const { return connected_; }
  // Sends a frame and returns what arrives within 2 s (empty: nothing, or
  // the connection was closed).
  std::vector<std::uint8_t> ask(const std::vector<std::uint8_t>& frame) {
    ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL);
    std::vector<std::uint8_t> got;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 2000) != 1) return got;
    std::uint8_t buf[600];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n > 0) got.assign(buf, buf + n);
    return got;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

TEST(SimTcp, ExceptionsForWhatASlaveRefuses) {
  Sim sim("tcp");
  ASSERT_TRUE(sim.ok()) << sim.path();
  RawTcp c(sim.port());
  ASSERT_TRUE(c.connected());
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    Bytes request, reply;
  };
  const Case cases[] = {
      {{0, 1, 0, 0, 0, 6, 1, 5, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 3, 1, 0x85, 1}},            // function 5
      {{0, 2, 0, 0, 0, 6, 1, 3, 0, 0, 0, 0}, {0, 2, 0, 0, 0, 3, 1, 0x83, 3}},            // count 0
      {{0, 3, 0, 0, 0, 6, 1, 3, 0, 0, 0, 126}, {0, 3, 0, 0, 0, 3, 1, 0x83, 3}},          // count 126
      {{0, 3, 0, 0, 0, 6, 1, 4, 0, 0, 0, 126}, {0, 3, 0, 0, 0, 3, 1, 0x84, 3}},          // count 126
      {{0, 4, 0, 0, 0, 9, 1, 16, 0, 0, 0, 1, 3, 0, 1}, {0, 4, 0, 0, 0, 3, 1, 0x90, 3}},  // byte count wrong
      {{0, 5, 0, 0, 0, 6, 1, 3, 0x40, 0, 0, 1}, {0, 5, 0, 0, 0, 3, 1, 0x83, 2}},         // register 16385
      {{0, 6, 0, 0, 0, 6, 1, 3, 0x3F, 0xFF, 0, 1}, {0, 6, 0, 0, 0, 5, 1, 3, 2, 0, 7}},   // register 16384
  };
  for (const Case& k : cases) EXPECT_EQ(c.ask(k.request), k.reply) << int(k.request[1]);
  // A frame that cannot be Modbus ends the connection.
  EXPECT_TRUE(c.ask({0, 7, 0, 1, 0, 6, 1, 3, 0, 0, 0, 1}).empty());
  RawTcp again(sim.port());  // and the server goes on serving
  ASSERT_TRUE(again.connected());
  EXPECT_EQ(again.ask({0, 8, 0, 0, 0, 6, 1, 3, 0, 9, 0, 1}), (Bytes{0, 8, 0, 0, 0, 5, 1, 3, 2, 0x03, 0xE8}));
}

// Raw Modbus RTU frames on txlsim's pseudo-terminal, with the frame log
// telling when txlsim has read what was written.
class RawRtu {
 public:
  using Bytes = std::vector<std::uint8_t>;
  RawRtu(const std::string& path, std::string log) : log_(std::move(log)) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    if (fd_ >= 0 && ::tcgetattr(fd_, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(fd_, TCSANOW, &t);
    }
  }
  ~RawRtu() { ::close(fd_); }
  bool ok() const { return fd_ >= 0; }

  static Bytes with_crc(Bytes frame) {
    const std::uint16_t crc = crc16(frame);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
  }

  // Writes `bytes` and waits (up to 5 s) until txlsim has read them all.
  bool write(const Bytes& bytes) {
    if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return false;
    written_ += bytes.size();
    for (int i = 0; i < 500; ++i) {
      if (bytes_read_by_sim() >= written_) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // What arrives until `gap_ms` of silence (the first byte waited for up to
  // `first_ms`).
  Bytes read(int first_ms, int gap_ms = 50) {
    Bytes got;
    for (int wait = first_ms;; wait = gap_ms) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, wait) != 1) return got;
      std::uint8_t buf[300];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return got;
      got.insert(got.end(), buf, buf + n);
    }
  }

 private:
  // The bytes of the log's "rx" lines ("<date> <time> rx AA BB ...").
  std::size_t bytes_read_by_sim() const {
    std::ifstream in(log_);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string date, time, what, byte;
      if (!(words >> date >> time >> what) || what != "rx") continue;
      while (words >> byte) ++n;
    }
    return n;
  }

  int fd_ = -1;
  std::string log_;
  std::size_t written_ = 0;
};

// One damaged frame must not put the module end out of step: the silence
// after it ends it, whatever its length says, and the next good request is
// answered.
TEST(SimRtu, AnswersTheNextGoodRequestAfterEachDamagedFrame) {
  using Bytes = RawRtu::Bytes;
  char pattern[] = "/tmp/txl-rtu-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const Bytes good = RawRtu::with_crc({1, 3, 0, 9, 0, 1});  // register 10
  const Bytes answer = RawRtu::with_crc({1, 3, 2, 0x03, 0xE8});
  Bytes bad_crc = good;
  bad_crc.back() ^= 0xFF;
  Bytes missing = good;
  missing.erase(missing.begin() + 3);
  Bytes inserted = good;
  inserted.insert(inserted.begin() + 3, 0);
  const struct {
    const char* what;
    Bytes frame, reply;
  } cases[] = {
      {"write header claiming 255 data bytes", {1, 16, 0, 0, 0, 0x7F, 0xFF, 1, 2, 3}, {}},
      {"read request with a byte missing", missing, {}},
      {"read request with a byte more", inserted, {}},
      {"write with more data than its byte count", RawRtu::with_crc({1, 16, 0, 19, 0, 1, 2, 1, 2, 3, 4}), {}},
      {"bad CRC", bad_crc, {}},
      {"lone address", {1}, {}},
      {"function 5", RawRtu::with_crc({1, 5, 0, 0, 0xFF, 0}), RawRtu::with_crc({1, 0x85, 1})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string log = dir + "/log" + std::to_string(&c - cases);
    Sim sim("rtu", {"--log", log});
    ASSERT_TRUE(sim.ok()) << sim.path();
    RawRtu line(sim.path(), log);
    ASSERT_TRUE(line.ok());
    ASSERT_TRUE(line.write(c.frame));
    // The silence of 20 ms (9600 baud) has passed when the next request is read.
    EXPECT_EQ(line.read(c.reply.empty() ? 150 : 2000), c.reply);
    ASSERT_TRUE(line.write(good));
    EXPECT_EQ(line.read(2000), answer);
  }
  std::filesystem::remove_all(dir);
}

// libmodbus as the master, with its default unit 255 ("this server"), which
// a TCP server answers whatever its own unit address: functions 6, 23 (the
// write before the read) and 4.
TEST(SimTcp, LibmodbusWritesSingleReadsInputAndReadsWhileWriting) {
#ifndef LIBMODBUS_CLIENT
  GTEST_SKIP() << "libmodbus is not installed";
#else
  Sim sim("tcp", {"--address", "7"});
  ASSERT_TRUE(sim.ok()) << sim.path();
  PeerProcess client({LIBMODBUS_CLIENT, std::to_string(sim.port())}, true);
  EXPECT_EQ(client.read_all(15000), "fc6 ok\nfc23 4660 1 2 3 0\nfc4 4660 1\n");
#endif
}

TEST(SimTcp, ReadWriteMultipleLimitsAndLengths) {
  Sim sim("tcp");
  ASSERT_TRUE(sim.ok()) << sim.path();
  RawTcp c(sim.port());
  ASSERT_TRUE(c.connected());
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    Bytes request, reply;
  };
  const Case cases[] = {
      // read 1 from register 10, write 1 (0xBEEF) to register 11
      {{0, 1, 0, 0, 0, 13, 1, 23, 0, 9, 0, 1, 0, 10, 0, 1, 2, 0xBE, 0xEF},
       {0, 1, 0, 0, 0, 5, 1, 23, 2, 0x03, 0xE8}},
      {{0, 2, 0, 0, 0, 13, 1, 23, 0, 9, 0, 126, 0, 10, 0, 1, 2, 0, 0},
       {0, 2, 0, 0, 0, 3, 1, 0x97, 3}},  // read 126
      {{0, 3, 0, 0, 0, 13, 1, 23, 0, 9, 0, 1, 0, 10, 0, 1, 4, 0, 0},
       {0, 3, 0, 0, 0, 3, 1, 0x97, 3}},  // byte count
      {{0, 4, 0, 0, 0, 13, 1, 23, 0x40, 0, 0, 1, 0, 10, 0, 1, 2, 0, 0},
       {0, 4, 0, 0, 0, 3, 1, 0x97, 2}},  // past 16384
      {{0, 5, 0, 0, 0, 6, 1, 6, 0, 10, 0x12, 0x34},
       {0, 5, 0, 0, 0, 6, 1, 6, 0, 10, 0x12, 0x34}},                                     // function 6
      {{0, 6, 0, 0, 0, 7, 1, 6, 0, 10, 0x12, 0x34, 0}, {0, 6, 0, 0, 0, 3, 1, 0x86, 3}},  // one byte more
      {{0, 7, 0, 0, 0, 6, 1, 4, 0, 10, 0, 2}, {0, 7, 0, 0, 0, 7, 1, 4, 4, 0x12, 0x34, 0, 0}},  // function 4
      {{0, 8, 0, 0, 0, 6, 2, 3, 0, 9, 0, 1}, {}},                                              // unit 2: none
      {{0, 9, 0, 0, 0, 6, 255, 3, 0, 9, 0, 1}, {0, 9, 0, 0, 0, 5, 255, 3, 2, 0x03, 0xE8}},     // unit 255
  };
  for (const Case& k : cases) EXPECT_EQ(c.ask(k.request), k.reply) << int(k.request[1]);
  // 121 registers written is the most function 23 takes.
  for (const std::uint8_t n : {121, 122}) {
    const auto length = static_cast<std::uint8_t>(11 + 2 * n);
    Bytes q = {0, n, 0, 0, 0, length, 1, 23, 0, 9, 0, 1, 0, 100, 0, n, static_cast<std::uint8_t>(2 * n)};
    q.resize(q.size() + 2 * n, 0);
    const Bytes reply =
        n == 121 ? Bytes{0, n, 0, 0, 0, 5, 1, 23, 2, 0x03, 0xE8} : Bytes{0, n, 0, 0, 0, 3, 1, 0x97, 3};
    EXPECT_EQ(c.ask(q), reply) << int(n);
  }
}

// Replies held back by --faults arrive late: the link skips the late reply
// to the request that timed out and takes its own.  Lost replies time out.
TEST(SimTcp, LateRepliesAreSkippedAndLostOnesTimeOut) {
  Sim late("tcp", {"--faults", "delay=1,delay-ms=150"});
  ASSERT_TRUE(late.ok()) << late.path();
  LinkHandle* h = link::OpenModbusTcp("127.0.0.1", late.port(), 1);
  ASSERT_NE(h, nullptr);
  link::SetLineParameters(h, 0, 0, 0, 5, 0);
  std::uint16_t w = 0;
  EXPECT_EQ(link::ReadRegisters(h, 9, 1, &w), 0);
  EXPECT_STREQ(link::LinkErrorText(h), "Reply timeout");
  link::SetLineParameters(h, 0, 0, 0, 100, 0);
  EXPECT_EQ(link::ReadRegisters(h, 10, 1, &w), 1) << link::LinkErrorText(h);
  EXPECT_EQ(w, 1000);  // register 10, not the 0 of register 9 that came first
  link::CloseLink(h);

  Sim lost("tcp", {"--faults", "drop=1"});
  ASSERT_TRUE(lost.ok()) << lost.path();
  h = link::OpenModbusTcp("127.0.0.1", lost.port(), 1);
  ASSERT_NE(h, nullptr);
  link::SetLineParameters(h, 0, 0, 0, 5, 0);
  EXPECT_EQ(link::ReadRegisters(h, 10, 1, &w), 0);
  EXPECT_STREQ(link::LinkErrorText(h), "Reply timeout");
  link::CloseLink(h);
}

// txlreg over the three Modbus link types: the route's first drop is the
// slave or unit address, --host and --tcp-port reach the TCP server.
TEST(TxlregModbus, ReadsAndWritesOverEveryModbusLinkType) {
  for (const std::string protocol : {"rtu", "ascii", "tcp"}) {
    Sim sim(protocol, {"--address", "9"});
    ASSERT_TRUE(sim.ok()) << sim.path();
    std::vector<std::string> where = {"--route", "9"};
    if (protocol == "tcp") {
      where.insert(where.end(), {"--host", "localhost", "--tcp-port", std::to_string(sim.port())});
    } else {
      where.insert(where.end(), {"--port", sim.path(), "--parity", "none"});
    }
    auto txlreg = [&](std::vector<std::string> args) {
      std::vector<std::string> argv = {TXLREG, "--link", protocol, "--timeout", "50"};
      argv.insert(argv.end(), where.begin(), where.end());
      argv.insert(argv.end(), args.begin(), args.end());
      PeerProcess p(argv, true);
      std::string out = p.read_all(15000);
      return out + "exit " + std::to_string(p.wait_exit(5000));
    };
    EXPECT_EQ(txlreg({"write", "11", "5", "0x10", "-1"}), "exit 0") << protocol;
    EXPECT_EQ(txlreg({"read", "10", "4"}), "1000\n5\n16\n65535\nexit 0") << protocol;
    EXPECT_EQ(txlreg({"read", "16384", "2"}), protocol == "tcp"
                                                  ? "ILLEGAL DATA ADDRESS\nexit 1"
                                                  : "Modbus error reply 2 ILLEGAL DATA ADDRESS\nexit 1")
        << protocol;
  }
}

}  // namespace
}  // namespace txl
