// ReadRegisters and WriteRegisters over Sy/Max links on real
// pseudo-terminals: against txlsim in every block check and format, and
// against a scripted module whose replies are wrong in every way the link
// must notice.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <tuple>

#include "link/link.h"
#include "link/symax.h"
#include "sim/front_end.h"
#include "sim/serial_carrier.h"
#include "tests/link/programs.h"

namespace txl::link {
namespace {

using testing::read_file;
using testing::SimProcess;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

Route route_of(std::initializer_list<int> drops) {
  Route r;
  for (int d : drops) r.drops[r.count++] = static_cast<std::uint16_t>(d);
  return r;
}

struct Format {
  bool crc;
  bool extended;
};

void PrintTo(const Format& f, std::ostream* os) {
  *os << (f.crc ? "Crc" : "Bcc") << (f.extended ? "Extended" : "Standard");
}

// Every format against txlsim and against the test peer in both of its
// modes: nothing the link does may lean on a field the protocol leaves open.
class SymaxLink : public ::testing::TestWithParam<std::tuple<testing::SymaxPeer, Format>> {
 protected:
  void SetUp() override {
    std::vector<std::string> shared = {"--set", "8188=39312"};
    if (format().crc) shared.push_back("--crc");
    sim = testing::start_symax_peer(peer(), dir.path() + "/module", shared, {"--log", dir.path() + "/log"});
    ASSERT_FALSE(sim->where().empty());
  }
  testing::SymaxPeer peer() const { return std::get<0>(GetParam()); }
  Format format() const { return std::get<1>(GetParam()); }
  LinkHandle* open(const Route& route = {}, int net_to_net = 0) {
    LinkHandle* h = OpenSymax((dir.path() + "/module").c_str(), net_to_net, route);
    if (h != nullptr) SetSymaxOptions(h, format().crc, format().extended);
    return h;
  }
  TempDir dir;
  std::unique_ptr<SimProcess> sim;
};

TEST_P(SymaxLink, OneAnd128RegistersBothWays) {
  LinkHandle* h = open();
  ASSERT_NE(h, nullptr);
  std::uint16_t out[128], in[128] = {};
  for (int i = 0; i < 128; ++i) out[i] = static_cast<std::uint16_t>(0x1010 * i + 0x0F10);  // DLEs everywhere
  EXPECT_EQ(WriteRegisters(h, 16257, 128, out), 128) << LinkErrorText(h);
  EXPECT_EQ(ReadRegisters(h, 16257, 128, in), 128) << LinkErrorText(h);
  EXPECT_TRUE(std::equal(out, out + 128, in));
  const std::uint16_t one = 0xBEEF;
  EXPECT_EQ(WriteRegisters(h, 1, 1, &one), 1) << LinkErrorText(h);
  std::uint16_t back = 0;
  EXPECT_EQ(ReadRegisters(h, 1, 1, &back), 1) << LinkErrorText(h);
  EXPECT_EQ(back, 0xBEEF);
  EXPECT_EQ(ReadRegisters(h, 16384, 1, &back), 1) << LinkErrorText(h);
  EXPECT_EQ(back, out[127]);
  EXPECT_EQ(CloseLink(h), 1);
}

TEST_P(SymaxLink, RoutesAndNetToNetReachTheModule) {
  LinkHandle* h = open(route_of({1, 2, 35}));
  ASSERT_NE(h, nullptr);
  std::uint16_t v = 0;
  EXPECT_EQ(ReadRegisters(h, 8188, 1, &v), 1) << LinkErrorText(h);
  EXPECT_EQ(v, 0x9990);
  CloseLink(h);
  h = open(route_of({1, 2}), 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(ReadRegisters(h, 8188, 1, &v), 1) << LinkErrorText(h);
  CloseLink(h);
  if (peer() != testing::SymaxPeer::kTxlsim) return;  // txlsim's frame log shows the routes it got
  const std::string log = read_file(dir.path() + "/log");
  EXPECT_NE(log.find("request route=010223 "), std::string::npos) << log;
  EXPECT_NE(log.find("request route=01^02 "), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(PeersAndFormats, SymaxLink,
                         ::testing::Combine(::testing::ValuesIn(testing::kSymaxPeers),
                                            ::testing::Values(Format{false, false}, Format{true, false},
                                                              Format{false, true}, Format{true, true})),
                         [](const auto& info) {
                           const Format f = std::get<1>(info.param);
                           return testing::symax_peer_name(std::get<0>(info.param)) +
                                  (f.crc ? "Crc" : "Bcc") + (f.extended ? "Extended" : "Standard");
                         });

TEST(SymaxLinkChecks, RangesCountsAndHandles) {
  TempDir dir;
  SimProcess sim({"--link", dir.path() + "/module"});
  LinkHandle* h = OpenSymax(sim.where().c_str(), 0, Route{});
  ASSERT_NE(h, nullptr);
  std::uint16_t w[129] = {};
  const struct {
    bool write;
    int first, count;
    const char* text;
  } cases[] = {
      {false, 0, 1, "Illegal read register"},
      {false, 16384, 2, "Illegal read register"},
      {false, 1, 0, "Illegal read count"},
      {false, 1, 129, "Illegal read count"},
      {true, 0, 1, "Illegal write register"},
      {true, 16385, 1, "Illegal write register"},
      {true, 1, 0, "Illegal write count"},
      {true, 100, 129, "Illegal write count"},
      // first + count - 1 beyond the int range is still out of range.
      {false, INT_MAX, 2, "Illegal read register"},
      {true, 16384, INT_MAX, "Illegal write register"},
  };
  for (const auto& c : cases) {
    const int r = c.write ? WriteRegisters(h, c.first, c.count, w) : ReadRegisters(h, c.first, c.count, w);
    EXPECT_EQ(r, 0) << c.text;
    EXPECT_STREQ(LinkErrorText(h), c.text);
  }
  EXPECT_EQ(ReadRegisters(h, 16384, 1, w), 1) << LinkErrorText(h);
  EXPECT_EQ(CloseLink(h), 1);
  EXPECT_STREQ(LinkErrorText(h), "Handle not valid");  // closed: never dereferenced
  EXPECT_EQ(ReadRegisters(h, 1, 1, w), 0);
  EXPECT_EQ(CloseLink(h), 0);
  EXPECT_EQ(SetSymaxOptions(nullptr, 1, 1), 0);
  EXPECT_EQ(OpenSylink("SFI610"), nullptr);
  EXPECT_EQ(OpenSymax("/nonexistent/port", 0, Route{}), nullptr);
  EXPECT_EQ(OpenSymax("COM", 0, Route{}), nullptr);
}

TEST(SymaxLinkChecks, ComNameThroughEnvironment) {
  TempDir dir;
  SimProcess sim({"--link", dir.path() + "/module"});
  setenv("TXL_COM7", (dir.path() + "/module").c_str(), 1);
  EXPECT_EQ(ResolvePortName("com7:"), dir.path() + "/module");
  EXPECT_EQ(ResolvePortName("COM7xxxx"), "");  // cut to seven characters: "COM7xxx"
  const auto& ports = ListSerialPorts();
  EXPECT_NE(std::find(ports.begin(), ports.end(), "COM7"), ports.end());
  LinkHandle* h = OpenSymax("com7", 0, Route{});
  ASSERT_NE(h, nullptr);
  std::uint16_t v = 0;
  EXPECT_EQ(ReadRegisters(h, 8188, 1, &v), 1) << LinkErrorText(h);
  CloseLink(h);
  unsetenv("TXL_COM7");
}

int idle_calls = 0;
int abort_after_three(void*) { return ++idle_calls < 3 ? 1 : 0; }

TEST(SymaxLinkChecks, SilentModuleTimesOutAndIdleRoutineAborts) {
  TempDir dir;
  SimProcess sim({"--link", dir.path() + "/module", "--silent"});
  LinkHandle* h = OpenSymax(sim.where().c_str(), 0, Route{});
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetLineParameters(h, 9600, 1, 1, 30, 8), 1);
  std::uint16_t w[2] = {};
  auto t0 = Clock::now();
  EXPECT_EQ(ReadRegisters(h, 1, 2, w), 0);
  EXPECT_STREQ(LinkErrorText(h), "Read reply timeout");
  const auto waited = Clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(290));
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
  EXPECT_EQ(WriteRegisters(h, 1, 2, w), 0);
  EXPECT_STREQ(LinkErrorText(h), "Write reply timeout");

  ASSERT_EQ(SetIdleCallback(h, abort_after_three, nullptr), 1);
  t0 = Clock::now();
  EXPECT_EQ(ReadRegisters(h, 1, 2, w), 0);
  EXPECT_STREQ(LinkErrorText(h), "Application idle abort");
  EXPECT_EQ(idle_calls, 3);
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(200));
  CloseLink(h);
}

TEST(SymaxLinkChecks, SeveralLinksOpenAtOnce) {
  TempDir dir;
  SimProcess a({"--link", dir.path() + "/a"}), b({"--link", dir.path() + "/b", "--silent"});
  LinkHandle* ha = OpenSymax(a.where().c_str(), 0, Route{});
  LinkHandle* hb = OpenSymax(b.where().c_str(), 0, Route{});
  ASSERT_NE(ha, nullptr);
  ASSERT_NE(hb, nullptr);
  SetLineParameters(hb, 9600, 1, 1, 100, 8);
  std::uint16_t v = 0;
  int rb = -1;
  std::thread slow([&] { rb = ReadRegisters(hb, 1, 1, &v); });
  std::uint16_t va = 0;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ReadRegisters(ha, 8188, 1, &va), 1) << LinkErrorText(ha);
  slow.join();
  EXPECT_EQ(rb, 0);
  EXPECT_STREQ(LinkErrorText(hb), "Read reply timeout");
  CloseLink(ha);
  CloseLink(hb);
}

// A write counts as done only when its bytes are on the wire: the module
// sees the request arrive chunk by chunk over its wire time, not at once.
TEST(SymaxLinkChecks, WritesArePacedAtTheLineSpeed) {
  TempDir dir;
  SimProcess sim({"--link", dir.path() + "/m", "--log", dir.path() + "/log"});
  LinkHandle* h = OpenSymax(sim.where().c_str(), 0, Route{});
  ASSERT_NE(h, nullptr);
  std::uint16_t w[128] = {};
  ASSERT_EQ(WriteRegisters(h, 1000, 128, w), 128) << LinkErrorText(h);
  CloseLink(h);
  // "<date> <hh:mm:ss.micro> rx <bytes>" lines up to the module's request line.
  std::istringstream log(read_file(dir.path() + "/log"));
  std::string line;
  double first = -1, last = -1;
  std::size_t bytes = 0;
  while (std::getline(log, line)) {
    if (line.find(" symax request ") != std::string::npos) break;
    const auto rx = line.find(" rx ");
    if (rx == std::string::npos) continue;
    const std::string time = line.substr(11, rx - 11);
    const double t =
        std::stod(time.substr(0, 2)) * 3600 + std::stod(time.substr(3, 2)) * 60 + std::stod(time.substr(6));
    if (first < 0) first = t;
    last = t;
    bytes += (line.size() - rx - 3) / 3;
  }
  const std::size_t frame = 3 + 2 + (4 + 256 + 2) + 2 + 1;
  EXPECT_GE(bytes, frame);
  // All but the last chunk must have taken their wire time at 9600 8E1.
  const double wire = static_cast<double>(frame - 8) * 11 / 9600;
  EXPECT_GE(last - first, 0.95 * wire);
}

TEST(SymaxLinkChecks, DelayedBytesAndAModuleThatGoesAway) {
  TempDir dir;
  auto sim = std::make_unique<SimProcess>(
      std::vector<std::string>{"--link", dir.path() + "/m", "--faults", "delay=0.02,delay-ms=15,seed=3"});
  LinkHandle* h = OpenSymax(sim->where().c_str(), 0, Route{});
  ASSERT_NE(h, nullptr);
  std::uint16_t w[16] = {};
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ReadRegisters(h, 8177, 10, w), 10) << LinkErrorText(h);
  sim.reset();  // the far end of the pseudo-terminal closes
  SetLineParameters(h, 9600, 1, 1, 20, 8);
  const std::clock_t c0 = std::clock();
  EXPECT_EQ(ReadRegisters(h, 1, 1, w), 0);
  EXPECT_STREQ(LinkErrorText(h), "Read reply timeout");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The reader thread pauses between failed reads instead of spinning.
  EXPECT_LT(static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC, 0.2);
  EXPECT_EQ(CloseLink(h), 1);
}

// A module that answers every request with the reply the test set up.
struct Scripted {
  std::vector<std::uint8_t> data;  // byte 1 is replaced by the request's T unless keep_t
  bool keep_t = false;
  std::vector<std::uint8_t> route;  // route characters of the reply
};
Scripted script;
std::mutex script_lock;  // the test sets the script while the module thread runs

void set_script(const Scripted& s) {
  std::lock_guard<std::mutex> g(script_lock);
  script = s;
}

bool scripted_serve(sim::SimContext&, const LinkBuffer& q, LinkBuffer& a) {
  std::lock_guard<std::mutex> g(script_lock);
  std::copy(script.route.begin(), script.route.end(), a.address.begin());
  a.address[script.route.size()] = 0xFF;
  a.address[script.route.size() + 1] = 0xFF;
  std::copy(script.data.begin(), script.data.end(), a.data.begin());
  if (!script.keep_t && script.data.size() > 1) a.data[1] = q.data[1];
  a.length = static_cast<std::uint16_t>(script.data.size());
  return true;
}

void scripted_setup(SerialLine& line, const sim::SimContext&) {
  line.expected_transaction = -1;
  line.module_end = true;
}

TEST(SymaxReplies, EveryMalformedReplyHasItsText) {
  TempDir dir;
  sim::SimOptions options;
  options.link_path = dir.path() + "/scripted";
  sim::RegisterStore store(options.module);
  sim::FrameLog log;
  platform::WakeEvent stop;
  sim::SimContext ctx{options, store, log, stop};
  static const sim::SerialSlave slave = {"scripted", &kSymaxFraming, 8, scripted_setup, scripted_serve};
  std::thread module([&] { sim::run_serial_slave(ctx, slave); });
  for (int i = 0; i < 500 && access(options.link_path.c_str(), F_OK) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  LinkHandle* h = OpenSymax(options.link_path.c_str(), 0, Route{});
  ASSERT_NE(h, nullptr);
  SetLineParameters(h, 9600, 1, 1, 40, 8);
  const struct {
    bool write;
    Scripted reply;
    int result;
    const char* text;
  } cases[] = {
      // Register 10 is byte address 18.  Bytes 2 and 3 (and 5 and 6 of an
      // extended reply) are the module's to fill: any value answers.
      {false, {{0x86, 0, 0, 18, 0x12, 0x34, 0x56, 0x78}, false, {}}, 2, ""},
      {false, {{0x86, 0, 0, 0, 0x12, 0x34, 0x56, 0x78}, false, {}}, 2, ""},
      {false, {{0x86, 0, 0x10, 0xFF, 0x12, 0x34, 0x56, 0x78}, false, {}}, 2, ""},
      // More words than asked for: the first two are taken.
      {false, {{0x86, 0, 0, 0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, false, {}}, 2, ""},
      // Fewer words than asked for answer another request: the reply is
      // skipped and the wait goes on.
      {false, {{0x86, 0, 0, 18, 0x12, 0x34}, false, {}}, 0, "Read reply timeout"},
      {false, {{0x86, 0, 0, 18}, false, {}}, 0, "Read reply timeout"},
      {false, {{0x90, 0, 0, 0, 0, 0, 0, 0xAA, 0xBB}, false, {}}, 0, "Read reply timeout"},
      {false, {{0x86, 0, 0, 18, 1, 2, 3, 4}, false, {'0', 'X'}}, 0, "Bad Reply Route"},
      {false, {{0x86, 0, 0, 18, 1, 2, 3, 4}, false, {'0'}}, 0, "Bad Reply Route"},
      {false, {{0x86, 0, 0, 18, 1, 2, 3, 4}, false, {'0' | 0x80, 'a'}}, 2, ""},
      {false, {{0x90, 0, 0, 0, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD}, false, {}}, 2, ""},
      {false, {{0x90, 0, 0x5A, 0x10, 0, 0xA5, 0xFF, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}, false, {}}, 2, ""},
      {false, {{0x90, 0, 0, 0, 29, 0, 0}, false, {}}, 0, "(29) Illegal Route"},
      {false, {{0xA2, 0, 200}, false, {}}, 0, "(200) Unknown Error Code"},
      {false, {{0x44, 0}, false, {}}, 0, "Can't deal with Reply Opcode 0x44."},
      {true, {{0x80, 0}, false, {}}, 2, ""},
      {true, {{0x92, 0, 0, 0, 0}, false, {}}, 2, ""},
      {true, {{0x92, 0, 0, 0, 7}, false, {}}, 0, "(7) Protected Register"},
      {true, {{0xA2, 0, 3}, false, {}}, 0, "(3) Illegal Address"},
      {true, {{0x86, 0}, false, {}}, 0, "Write reply invalid"},
      {true, {{0x80, 0}, false, {'Z', 'Z'}}, 0, "Write reply invalid"},
  };
  for (const auto& c : cases) {
    set_script(c.reply);
    std::uint16_t w[2] = {0x1111, 0x2222};
    const int r = c.write ? WriteRegisters(h, 10, 2, w) : ReadRegisters(h, 10, 2, w);
    EXPECT_EQ(r, c.result) << c.text;
    if (c.result == 0) {
      EXPECT_STREQ(LinkErrorText(h), c.text);
    }
    if (!c.write && c.result == 2) {
      const std::size_t from = c.reply.data[0] == 0x86 ? 4 : 7;
      const auto& d = c.reply.data;
      EXPECT_EQ(w[0], d[from] << 8 | d[from + 1]);
      EXPECT_EQ(w[1], d[from + 2] << 8 | d[from + 3]);
    }
  }
  // A reply for another transaction is acknowledged and dropped: the read
  // then times out instead of taking it.
  set_script({{0x86, 0x77, 0, 0, 1, 2, 3, 4}, true, {}});
  std::uint16_t w[2];
  SetLineParameters(h, 9600, 1, 1, 30, 8);
  EXPECT_EQ(ReadRegisters(h, 10, 2, w), 0);
  EXPECT_STREQ(LinkErrorText(h), "Read reply timeout");
  CloseLink(h);
  stop.signal();
  module.join();
}

}  // namespace
}  // namespace txl::link
