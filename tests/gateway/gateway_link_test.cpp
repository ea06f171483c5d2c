// The Gateway link over a real pseudo-terminal against a scripted gateway,
// so every reply, silence and stray line of the protocol can be staged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "link/link.h"
#include "platform/serial.h"
#include "tests/gateway/scripted_gateway.h"

namespace txl::link {
namespace {

using testing::kPause;
using testing::ScriptedGateway;

constexpr int kFastTimeout = 30;  // ticks: keeps the silent cases short

// A gateway in front of a register memory: answers A and W with CR and R
// with the values, unless the test's override answers first.
struct Memory {
  std::vector<std::uint16_t> regs = std::vector<std::uint16_t>(8193, 0);
  std::string answer(const std::string& line) {
    if (line[0] == 'A') return "\r";
    std::vector<long> n;
    for (std::size_t i = 1; i < line.size();) {
      std::size_t used = 0;
      n.push_back(std::stol(line.substr(i), &used));
      i += used;
    }
    if (line[0] == 'R') {
      std::string s;
      for (long r = n[0]; r < n[0] + n[1]; ++r)
        s.append(s.empty() ? "" : " ").append(std::to_string(regs[r]));
      return s + "\r";
    }
    for (std::size_t i = 1; i < n.size(); ++i) regs[n[0] + i - 1] = static_cast<std::uint16_t>(n[i]);
    return "\r";
  }
};

LinkHandle* open(const ScriptedGateway& g, Route route) {
  LinkHandle* h = OpenGateway(g.path().c_str(), route);
  EXPECT_NE(h, nullptr);
  if (h != nullptr) SetLineParameters(h, 115200, 1, 1, kFastTimeout, 8);
  return h;
}

TEST(GatewayLink, AnnouncesTheRouteOnceThenReadsAndWrites) {
  Memory m;
  m.regs[1] = 10, m.regs[2] = 20, m.regs[3] = 30;
  ScriptedGateway g([&](const std::string& l) { return m.answer(l); });
  LinkHandle* h = open(g, Route{2, {5, 12}});
  std::uint16_t w[3] = {};
  ASSERT_EQ(ReadRegisters(h, 1, 3, w), 3) << LinkErrorText(h);
  EXPECT_EQ(std::vector<std::uint16_t>(w, w + 3), (std::vector<std::uint16_t>{10, 20, 30}));
  const std::uint16_t v[] = {7, 65535};
  ASSERT_EQ(WriteRegisters(h, 8191, 2, v), 2) << LinkErrorText(h);
  EXPECT_EQ(m.regs[8192], 65535);
  EXPECT_EQ(g.lines(), (std::vector<std::string>{"A 105 5 12", "R 1 3", "W 8191 7 65535"}));
  CloseLink(h);
}

TEST(GatewayLink, RegisterRangeEndsAt8192) {
  Memory m;
  ScriptedGateway g([&](const std::string& l) { return m.answer(l); });
  LinkHandle* h = open(g, Route{1, {3}});
  std::uint16_t w[4] = {};
  EXPECT_EQ(ReadRegisters(h, 8190, 3, w), 3);
  EXPECT_EQ(ReadRegisters(h, 8190, 4, w), 0);
  EXPECT_STREQ(LinkErrorText(h), "Gateway can't read status portion");
  EXPECT_EQ(WriteRegisters(h, 8192, 2, w), 0);
  EXPECT_STREQ(LinkErrorText(h), "Gateway can't write status portion");
  EXPECT_EQ(ReadRegisters(h, 1, 129, w), 0);
  EXPECT_STREQ(LinkErrorText(h), "Illegal read count");
  EXPECT_EQ(g.lines(), (std::vector<std::string>{"A 103 3", "R 8190 3"}));
  CloseLink(h);
}

TEST(GatewayLink, ShortReplyAndStrayLines) {
  int writes = 0;
  ScriptedGateway g([&](const std::string& l) -> std::string {
    if (l[0] == 'A') return "\r";
    if (l[0] == 'R') return l == "R 1 3" ? "10 20\r" : "-5\r";
    return ++writes == 1 ? "busy\r\r" : "\r";  // an unrelated line, then the good reply
  });
  LinkHandle* h = open(g, Route{1, {3}});
  std::uint16_t w[3] = {};
  EXPECT_EQ(ReadRegisters(h, 1, 3, w), 0);
  EXPECT_STREQ(LinkErrorText(h), "Read reply too short");
  EXPECT_EQ(ReadRegisters(h, 9, 1, w), 0);
  EXPECT_STREQ(LinkErrorText(h), "Read reply too short");
  const std::uint16_t zero[1] = {0};
  EXPECT_EQ(WriteRegisters(h, 5, 1, zero), 1) << LinkErrorText(h);
  EXPECT_EQ(WriteRegisters(h, 5, 1, zero), 1) << LinkErrorText(h);
  // Each short reply was asked again until the tries ran out; the stray line
  // forgot the announcement: the next write announces again.
  EXPECT_EQ(g.lines(), (std::vector<std::string>{"A 103 3", "R 1 3", "R 1 3", "R 1 3", "R 9 1", "R 9 1",
                                                 "R 9 1", "W 5 0", "A 103 3", "W 5 0"}));
  CloseLink(h);
}

TEST(GatewayLink, SilenceAfterAnnounceAndAfterRead) {
  bool answer_a = false;
  ScriptedGateway g([&](const std::string& l) -> std::string {
    if (l[0] == 'A') return answer_a ? "\r" : "";
    if (l[0] == 'W') return "\r";
    return "";  // reads are never answered
  });
  LinkHandle* h = open(g, Route{1, {3}});
  std::uint16_t w[1] = {0};
  EXPECT_EQ(WriteRegisters(h, 1, 1, w), 0);
  EXPECT_STREQ(LinkErrorText(h), "No valid reply to A command");
  EXPECT_EQ(WriteRegisters(h, 1, 1, w), 1) << "the failed announcement is kept as made";
  // The try after the lost reply announces again and gets no answer either:
  // the read ends as the lost reply left it, with the route still to announce.
  EXPECT_EQ(ReadRegisters(h, 1, 1, w), 0);
  EXPECT_STREQ(LinkErrorText(h), "No reply to R command");
  answer_a = true;
  EXPECT_EQ(WriteRegisters(h, 1, 1, w), 1) << LinkErrorText(h);
  EXPECT_EQ(g.lines(),
            (std::vector<std::string>{"A 103 3", "W 1 0", "R 1 1", "A 103 3", "A 103 3", "W 1 0"}));
  CloseLink(h);
}

// The gateway spoils its reply to one chosen command line the first `times`
// times it sees it: the command alone is asked again (after announcing the
// route again when the reply was lost) and the request gets the right
// values; spoiled on every try, it fails with the text of a single failure.
TEST(GatewayLink, SpoiledReplyIsAskedAgain) {
  constexpr int kAlways = 99;
  struct Case {
    const char* name;
    bool write;
    int first, count;
    std::string spoiled_line;
    std::string spoiled_reply;  // "" answers nothing
    int times;
    std::vector<std::string> lines;  // after the first announcement
    const char* error;               // nullptr: the request works
  };
  const Case cases[] = {
      {"short chunk reply",
       false,
       8065,
       128,
       "R 8108 43",
       "1 2\r",
       1,
       {"R 8065 43", "R 8108 43", "R 8108 43", "R 8151 42"},
       nullptr},
      {"line cut by a control byte",
       false,
       1,
       3,
       "R 1 3",
       "10 2\x05 30\r",
       2,
       {"R 1 3", "R 1 3", "R 1 3"},
       nullptr},
      // A reply broken on the way must not pass for the values: a digit
      // turned blank gives a number more; a control byte cuts the line,
      // and the rest of it, coming late, is no reply to the next try.
      {"value split in two", false, 100, 3, "R 100 3", "10 0 101 102\r", 1, {"R 100 3", "R 100 3"}, nullptr},
      {"last value cut",
       false,
       100,
       3,
       "R 100 3",
       std::string("100 101 10\x05") + kPause + "2\r",
       1,
       {"R 100 3", "R 100 3"},
       nullptr},
      {"rest of a cut reply late",
       false,
       100,
       3,
       "R 100 3",
       std::string("10\x05") + kPause + "0 101 102\r",
       1,
       {"R 100 3", "R 100 3"},
       nullptr},
      // The gateway has more to say after a refusal: the next try waits
      // for the line to fall quiet instead of taking that line.
      {"stray line after a refusal",
       false,
       100,
       3,
       "R 100 3",
       std::string("?\r") + kPause + "7 7 7\r",
       1,
       {"R 100 3", "R 100 3"},
       nullptr},
      {"too long every time",
       false,
       100,
       3,
       "R 100 3",
       "100 101 102 103\r",
       kAlways,
       {"R 100 3", "R 100 3", "R 100 3"},
       "Read reply too long"},
      {"lost read reply", false, 1, 3, "R 1 3", "", 1, {"R 1 3", "A 103 3", "R 1 3"}, nullptr},
      {"short every time",
       false,
       1,
       3,
       "R 1 3",
       "10 20\r",
       kAlways,
       {"R 1 3", "R 1 3", "R 1 3"},
       "Read reply too short"},
      {"lost every time",
       false,
       1,
       3,
       "R 1 3",
       "",
       kAlways,
       {"R 1 3", "A 103 3", "R 1 3", "A 103 3", "R 1 3"},
       "No reply to R command"},
      {"refused write",
       true,
       8191,
       2,
       "W 8191 8191 8192",
       "?\r",
       1,
       {"W 8191 8191 8192", "A 103 3", "W 8191 8191 8192"},
       nullptr},
      // A reply whose ending byte was lost leaves a line open; once the line
      // has been quiet it is dropped and the next reply is read whole.
      {"write reply without its end",
       true,
       8191,
       2,
       "W 8191 8191 8192",
       "M",
       1,
       {"W 8191 8191 8192", "A 103 3", "W 8191 8191 8192"},
       nullptr},
      {"lost write reply",
       true,
       8191,
       2,
       "W 8191 8191 8192",
       "",
       kAlways,
       {"W 8191 8191 8192", "A 103 3", "W 8191 8191 8192", "A 103 3", "W 8191 8191 8192"},
       "No valid reply to W command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Memory m;
    for (std::size_t r = 1; r < m.regs.size(); ++r) m.regs[r] = static_cast<std::uint16_t>(r);
    std::vector<std::uint16_t> values(static_cast<std::size_t>(c.count));
    for (int i = 0; i < c.count; ++i)
      values[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(c.first + i);
    if (c.write) std::fill(m.regs.begin() + c.first, m.regs.begin() + c.first + c.count, 0);
    int spoiled = 0;
    ScriptedGateway g([&](const std::string& l) {
      if (l == c.spoiled_line && spoiled < c.times) {
        ++spoiled;
        return c.spoiled_reply;
      }
      return m.answer(l);
    });
    LinkHandle* h = open(g, Route{1, {3}});
    std::uint16_t anything[1] = {0};
    ASSERT_EQ(ReadRegisters(h, 100, 1, anything), 1);  // makes the first announcement
    g.clear();
    std::vector<std::uint16_t> back(static_cast<std::size_t>(c.count));
    const int result = c.write ? WriteRegisters(h, c.first, c.count, values.data())
                               : ReadRegisters(h, c.first, c.count, back.data());
    if (c.error == nullptr) {
      EXPECT_EQ(result, c.count) << LinkErrorText(h);
      if (c.write) {
        back.assign(m.regs.begin() + c.first, m.regs.begin() + c.first + c.count);
      }
      EXPECT_EQ(back, values);
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_STREQ(LinkErrorText(h), c.error);
    }
    EXPECT_EQ(g.lines(), c.lines);
    CloseLink(h);
  }
}

// ESC in the utility ends the wait at once: an aborted wait is no lost reply
// and is not asked again (a try more would wait, and call the idle routine,
// once more).
TEST(GatewayLink, IdleAbortIsNotTriedAgain) {
  ScriptedGateway g([](const std::string& l) {
    return std::string(l[0] == 'R' || l == "W 1 2" ? "" : "\r");  // reads and "W 1 2" never answered
  });
  LinkHandle* h = open(g, Route{1, {3}});
  struct Idle {
    bool abort = false;
    int calls = 0;
  } idle;
  SetIdleCallback(
      h,
      [](void* a) {
        Idle& i = *static_cast<Idle*>(a);
        ++i.calls;
        return i.abort ? 0 : 1;
      },
      &idle);
  const std::uint16_t one[1] = {1}, two[1] = {2};
  ASSERT_EQ(WriteRegisters(h, 1, 1, one), 1) << LinkErrorText(h);
  idle = {true, 0};
  std::uint16_t w[1] = {0};
  EXPECT_EQ(ReadRegisters(h, 1, 1, w), 0);
  EXPECT_STREQ(LinkErrorText(h), "Application idle abort");
  EXPECT_EQ(idle.calls, 1);
  idle.abort = false;
  ASSERT_EQ(WriteRegisters(h, 1, 1, one), 1) << LinkErrorText(h);
  idle = {true, 0};
  EXPECT_EQ(WriteRegisters(h, 1, 1, two), 0);
  EXPECT_STREQ(LinkErrorText(h), "Application idle abort");
  EXPECT_EQ(idle.calls, 1);
  CloseLink(h);
}

// A line that chatters without end, one stray line every 10 ms and never
// the lone CR: the stray lines use up the reply timeout like silence does,
// so the announcement fails instead of waiting as long as they come.
TEST(GatewayLink, EndlessStrayLinesEndInTheTimeout) {
  platform::PseudoTerminal pty;
  platform::SerialHandle keepalive;
  ASSERT_EQ(platform::open_pseudo_terminal(pty, keepalive), 0);
  std::atomic<bool> stop{false};
  std::thread chatter([&] {
    for (int i = 0; i < 1000 && !stop; ++i) {
      if (::write(static_cast<int>(pty.master.native()), "x\r", 2) != 2) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  LinkHandle* h = OpenGateway(pty.slave_path.c_str(), Route{1, {3}});
  ASSERT_NE(h, nullptr);
  SetLineParameters(h, 115200, 1, 1, 5, 8);  // 50 ms
  int calls = 0;
  SetIdleCallback(
      h, [](void* a) { return ++*static_cast<int*>(a) < 300 ? 1 : 0; },
      &calls);  // ends a wait that never would
  std::uint16_t w[1] = {0};
  EXPECT_EQ(WriteRegisters(h, 1, 1, w), 0);
  EXPECT_STREQ(LinkErrorText(h), "No valid reply to A command");
  CloseLink(h);
  stop = true;
  chatter.join();
  platform::close_serial_handle(pty.master);
  platform::close_serial_handle(keepalive);
}

TEST(GatewayLink, LongBlocksTravelAsSeveralCommands) {
  Memory m;
  ScriptedGateway g([&](const std::string& l) {
    EXPECT_LE(l.size() + 1, 263u) << "every command fits one frame";
    return m.answer(l);
  });
  LinkHandle* h = open(g, Route{1, {3}});
  std::vector<std::uint16_t> big(128);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint16_t>(65535 - i);
  ASSERT_EQ(WriteRegisters(h, 8065, 128, big.data()), 128) << LinkErrorText(h);
  EXPECT_EQ(std::vector<std::uint16_t>(m.regs.begin() + 8065, m.regs.end()), big);
  std::vector<std::uint16_t> back(128);
  g.clear();
  ASSERT_EQ(ReadRegisters(h, 8065, 128, back.data()), 128) << LinkErrorText(h);
  EXPECT_EQ(back, big);
  EXPECT_EQ(g.lines(), (std::vector<std::string>{"R 8065 43", "R 8108 43", "R 8151 42"}));
  CloseLink(h);
}

TEST(GatewayLink, LateReplyIsNotTakenForTheNextOne) {
  std::atomic<int> reads{0};
  ScriptedGateway g([&](const std::string& l) -> std::string {
    if (l[0] != 'R') return "\r";
    if (++reads == 1) {
      // The link waits for the reply, then for the announcement of its try
      // again, which this gateway reads only after the sleep.
      std::this_thread::sleep_for(std::chrono::milliseconds(2 * 10 * kFastTimeout + 100));
      return "1\r";  // after the link gave up
    }
    return "2\r";
  });
  LinkHandle* h = open(g, Route{1, {3}});
  std::uint16_t w[1] = {0};
  EXPECT_EQ(ReadRegisters(h, 1, 1, w), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(ReadRegisters(h, 1, 1, w), 1) << LinkErrorText(h);
  EXPECT_EQ(w[0], 2);
  CloseLink(h);
}

TEST(GatewayLink, RouteOfSevenDropsAtMost) {
  ScriptedGateway g([](const std::string&) { return std::string("\r"); });
  EXPECT_EQ(OpenGateway(g.path().c_str(), Route{8, {1, 2, 3, 4, 5, 6, 7, 8}}), nullptr);
  LinkHandle* h = open(g, Route{7, {105, 2, 3, 4, 5, 6, 7}});
  std::uint16_t w[1] = {0};
  EXPECT_EQ(WriteRegisters(h, 1, 1, w), 1);
  EXPECT_EQ(g.lines().front(), "A 5 105 2 3 4 5 6 7");
  CloseLink(h);
}

}  // namespace
}  // namespace txl::link
