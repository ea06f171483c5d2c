// The link layer against independent Modbus slaves: pymodbus as an RTU and
// an ASCII slave on a pseudo-terminal pair and as a TCP server, libmodbus as
// an RTU slave and a TCP server.  Every peer holds registers 0..1999 (data
// addresses) starting as 7 × address + 3, and answers unit 1.  Standard
// slaves take at most 125 registers a read and 123 a write (a TXL module
// takes 128), so the largest blocks here are those.
#include "tests/modbus/peer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/link.h"

namespace txl {
namespace {

using link::LinkHandle;
using testing::PeerProcess;
using testing::PtyPair;

enum class Carrier { kRtu, kAscii, kTcp };

struct PeerKind {
  const char* name;
  const char* program;  // pymodbus or libmodbus
  Carrier carrier;
};

std::uint16_t initial(int address) { return static_cast<std::uint16_t>(7 * address + 3); }

// A started peer with a link open to it.
class PeerLink : public ::testing::TestWithParam<PeerKind> {
 protected:
  void SetUp() override {
    const PeerKind& kind = GetParam();
    std::vector<std::string> argv;
    if (std::string(kind.program) == "pymodbus") {
      argv = {testing::kPython, PYMODBUS_SERVER};
    } else {
#ifdef LIBMODBUS_SERVER
      argv = {LIBMODBUS_SERVER};
#else
      GTEST_SKIP() << "libmodbus is not installed";
#endif
    }
    if (kind.carrier == Carrier::kTcp) {
      argv.push_back("tcp");
    } else {
      pty_ = std::make_unique<PtyPair>();
      ASSERT_TRUE(pty_->ok());
      argv.push_back(kind.carrier == Carrier::kRtu ? "rtu" : "ascii");
      argv.push_back(pty_->path_b());
    }
    peer_ = std::make_unique<PeerProcess>(argv);
    ASSERT_TRUE(peer_->started());
    std::string rest;
    if (kind.carrier == Carrier::kTcp) {
      ASSERT_TRUE(peer_->wait_for("PORT ", rest, 20000)) << peer_->output();
      link_ = link::OpenModbusTcp("127.0.0.1", std::stoi(rest), 1);
    } else {
      ASSERT_TRUE(peer_->wait_for("READY", rest, 20000)) << peer_->output();
      link_ = kind.carrier == Carrier::kRtu ? link::OpenModbusRtu(pty_->path_a().c_str(), 1)
                                            : link::OpenModbusAscii(pty_->path_a().c_str(), 1);
      if (link_ != nullptr) link::SetLineParameters(link_, 9600, 0, 1, 300, 8);
    }
    ASSERT_NE(link_, nullptr);
  }
  void TearDown() override {
    if (link_ != nullptr) link::CloseLink(link_);
    peer_.reset();
    pty_.reset();
  }

  // The result a link type gives for a good transfer of `count` registers.
  int ok(int count) const { return GetParam().carrier == Carrier::kTcp ? 1 : count; }
  std::string exception_text(const char* name, int code) const {
    if (GetParam().carrier == Carrier::kTcp) return name;
    return "Modbus error reply " + std::to_string(code) + " " + name;
  }

  std::unique_ptr<PtyPair> pty_;
  std::unique_ptr<PeerProcess> peer_;
  LinkHandle* link_ = nullptr;
};

TEST_P(PeerLink, ReadsTheSlavesRegisters) {
  std::uint16_t words[125] = {};
  ASSERT_EQ(link::ReadRegisters(link_, 11, 3, words), ok(3)) << link::LinkErrorText(link_);
  EXPECT_EQ(words[0], initial(10));  // register 11 is data address 10
  EXPECT_EQ(words[2], initial(12));
  ASSERT_EQ(link::ReadRegisters(link_, 1, 125, words), ok(125)) << link::LinkErrorText(link_);
  for (int i = 0; i < 125; ++i) EXPECT_EQ(words[i], initial(i)) << i;
}

TEST_P(PeerLink, WritesAndReadsBack) {
  std::uint16_t out[123], in[123] = {};
  for (int i = 0; i < 123; ++i) out[i] = static_cast<std::uint16_t>(0xFFFF - 257 * i);
  ASSERT_EQ(link::WriteRegisters(link_, 501, 123, out), ok(123)) << link::LinkErrorText(link_);
  ASSERT_EQ(link::ReadRegisters(link_, 501, 123, in), ok(123)) << link::LinkErrorText(link_);
  for (int i = 0; i < 123; ++i) EXPECT_EQ(in[i], out[i]) << i;
  const std::uint16_t one = 0x8001;
  ASSERT_EQ(link::WriteRegisters(link_, 2000, 1, &one), ok(1)) << link::LinkErrorText(link_);  // the last one
  ASSERT_EQ(link::ReadRegisters(link_, 1999, 2, in), ok(2)) << link::LinkErrorText(link_);
  EXPECT_EQ(in[0], initial(1998));
  EXPECT_EQ(in[1], 0x8001);
}

TEST_P(PeerLink, RegistersPastTheEndGiveIllegalDataAddress) {
  std::uint16_t words[10];
  EXPECT_EQ(link::ReadRegisters(link_, 1995, 10, words), 0);
  EXPECT_EQ(link::LinkErrorText(link_), exception_text("ILLEGAL DATA ADDRESS", 2));
  EXPECT_EQ(link::WriteRegisters(link_, 2001, 1, words), 0);
  EXPECT_EQ(link::LinkErrorText(link_), exception_text("ILLEGAL DATA ADDRESS", 2));
  // The link goes on working after an exception.
  EXPECT_EQ(link::ReadRegisters(link_, 1, 1, words), ok(1)) << link::LinkErrorText(link_);
}

const PeerKind kPeers[] = {
    {"PymodbusRtu", "pymodbus", Carrier::kRtu},   {"PymodbusAscii", "pymodbus", Carrier::kAscii},
    {"PymodbusTcp", "pymodbus", Carrier::kTcp},   {"LibmodbusRtu", "libmodbus", Carrier::kRtu},
    {"LibmodbusTcp", "libmodbus", Carrier::kTcp},
};

INSTANTIATE_TEST_SUITE_P(Peers, PeerLink, ::testing::ValuesIn(kPeers),
                         [](const ::testing::TestParamInfo<PeerKind>& info) { return info.param.name; });

}  // namespace
}  // namespace txl
