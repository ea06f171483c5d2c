// The control socket's lines: every request read back from the line that
// writes it, the replies' values and event lines both ways, and what a bad
// line is told.
#include "sim/control_protocol.h"

#include <gtest/gtest.h>

namespace txl::sim::control {
namespace {

using Verb = Request::Verb;

TEST(ControlProtocol, EveryRequestReadsBackFromItsLine) {
  std::vector<Request> requests;
  auto add = [&](Verb verb, auto&& fill) {
    Request r;
    r.verb = verb;
    fill(r);
    requests.push_back(r);
  };
  add(Verb::kLines, [](Request& r) {
    r.channel = 2;
    r.lines = {{0, 1}, {12, 3}, {65535, 65535}};
  });
  add(Verb::kLines, [](Request& r) { r.channel = 4; });
  for (Verb v : {Verb::kBreak, Verb::kDelete, Verb::kUntil})
    add(v, [](Request& r) {
      r.channel = 3;
      r.offset = 65535;
    });
  for (Verb v : {Verb::kClear, Verb::kContinue, Verb::kPause, Verb::kContext, Verb::kStatus, Verb::kChain,
                 Verb::kProgram})
    add(v, [](Request& r) { r.channel = 1; });
  for (emu::Step s : {emu::Step::kInto, emu::Step::kOver, emu::Step::kOut, emu::Step::kInstruction})
    add(Verb::kStep, [s](Request& r) {
      r.channel = 4;
      r.step = s;
    });
  add(Verb::kWatch, [](Request& r) { r.reg = 16384; });
  add(Verb::kWatch, [](Request& r) {
    r.reg = 1;
    r.value = 65535;
  });
  add(Verb::kUnwatch, [](Request& r) { r.number = 7; });
  add(Verb::kRead, [](Request& r) {
    r.reg = 16384 - 999;
    r.count = 1000;
  });
  add(Verb::kWrite, [](Request& r) {
    r.reg = 10;
    r.value = 0x8000;
  });
  add(Verb::kDetach, [](Request&) {});
  for (const Request& r : requests) {
    const std::string line = format_request(r);
    std::string error;
    const std::optional<Request> back = parse_request(line, error);
    ASSERT_TRUE(back) << line << ": " << error;
    EXPECT_EQ(format_request(*back), line);
    EXPECT_EQ(back->verb, r.verb) << line;
    EXPECT_EQ(back->lines.size(), r.lines.size()) << line;
  }
}

TEST(ControlProtocol, ValuesAsTheUserWritesThem) {
  std::string error;
  std::optional<Request> r = parse_request("  write\t10   -1\r", error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->reg, 10);
  EXPECT_EQ(r->value, 65535);
  r = parse_request("watch 10 -32768", error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->value, 0x8000);
  r = parse_request("read 10", error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->count, 1);
}

TEST(ControlProtocol, BadLinesAreToldWhatIsWrong) {
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"", "empty request"},
      {" \t ", "empty request"},
      {"hello", "unknown request \"hello\""},
      {"BREAK 1 4", "unknown request \"BREAK\""},
      {"\x01\xff", "unknown request \"??\""},
      {"break 1", "bad break: wrong number of words"},
      {"break 1 2 3", "bad break: wrong number of words"},
      {"break 0 2", "bad break: channel \"0\" is not 1..4"},
      {"break 5 2", "bad break: channel \"5\" is not 1..4"},
      {"break 1 65536", "bad break: offset \"65536\" is not 0..65535"},
      {"break 1 -1", "bad break: offset \"-1\" is not 0..65535"},
      {"break 1 0x10", "bad break: offset \"0x10\" is not 0..65535"},
      {"break 1 +", "bad break: offset \"+\" is not 0..65535"},
      {"step 1", "bad step: wrong number of words"},
      {"step 1 sideways", "bad step: give into, over, out or instruction"},
      {"read 0", "bad read: register \"0\" is not 1..16384"},
      {"read 10 0", "bad read: count \"0\" is not 1..1000"},
      {"read 10 1001", "bad read: count \"1001\" is not 1..1000"},
      {"read 16384 2", "bad read: past register 16384"},
      {"write 10", "bad write: wrong number of words"},
      {"write 10 65536", "bad write: value \"65536\" is not -32768..65535"},
      {"write 10 -32769", "bad write: value \"-32769\" is not -32768..65535"},
      {"watch 16385", "bad watch: register \"16385\" is not 1..16384"},
      {"unwatch 0", "bad unwatch: watch \"0\" is not 1..1000000"},
      {"lines 1 4", "bad lines: line start \"4\" is not OFFSET:LINE"},
      {"lines 1 4:", "bad lines: line start \"4:\" is not OFFSET:LINE"},
      {"lines 1 :4", "bad lines: line start \":4\" is not OFFSET:LINE"},
      {"lines 1 4:5:6", "bad lines: line start \"4:5:6\" is not OFFSET:LINE"},
      {"lines", "bad lines: wrong number of words"},
      {"detach now", "bad detach: wrong number of words"},
      {"status 99999999999999999999", "bad status: channel \"99999999999999999999\" is not 1..4"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parse_request(c.line, error)) << c.line;
    EXPECT_EQ(error, c.error) << c.line;
  }
}

TEST(ControlProtocol, EventsStatusAndContextBothWays) {
  emu::StopEvent e;
  e.kind = emu::StopEvent::Kind::kWatch;
  e.channel = 3;
  e.offset = 70000;
  e.watch = 2;
  e.reg = 16384;
  e.old_value = 65535;
  e.new_value = 1;
  const std::string line = format_event(e);
  EXPECT_EQ(line, "event watch 3 70000 0 0 2 16384 65535 1");
  emu::StopEvent back;
  ASSERT_TRUE(parse_event(line, back));
  EXPECT_EQ(format_event(back), line);
  e = {};
  e.kind = emu::StopEvent::Kind::kFaulted;
  e.channel = 1;
  e.fault = emu::Fault::kDivideByZero;
  e.line = 4;
  ASSERT_TRUE(parse_event(format_event(e), back));
  EXPECT_EQ(back.fault, emu::Fault::kDivideByZero);
  EXPECT_EQ(back.line, 4);
  for (const char* bad :
       {"ok 1", "event", "event stopped 1 0 0 0 0 0 0 0", "event step 0 0 0 0 0 0 0 0",
        "event step 1 0 0 0 0 0 0", "event step 1 0 0 0 0 0 0 0 0 0", "event step 1 x 0 0 0 0 0 0"})
    EXPECT_FALSE(parse_event(bad, back)) << bad;

  emu::ChannelStatus s;
  s.state = emu::ChannelStatus::State::kWaiting;
  s.has_code = true;
  s.offset = 86;
  s.line = 5;
  s.wake_tick = 1ULL << 40;
  s.has_timeout = true;
  s.patterns = 2;
  s.changes = 1;
  s.input = 3;
  emu::ChannelStatus sb;
  ASSERT_TRUE(parse_status(format_status(s), sb));
  EXPECT_EQ(format_status(sb), "waiting 1 86 5 0 1099511627776 1 2 1 3");
  EXPECT_FALSE(parse_status("asleep 1 86 5 0 0 1 2 1 3", sb));
  EXPECT_FALSE(parse_status("waiting 1 86 5 0 0 1 2 1", sb));

  emu::CpuContext c;
  for (int i = 0; i < 8; ++i) {
    c.d[i] = 0xFFFFFFFF - static_cast<std::uint32_t>(i);
    c.a[i] = static_cast<std::uint32_t>(i);
  }
  c.pc = 0x10000;
  emu::CpuContext cb;
  ASSERT_TRUE(parse_context(format_context(c), cb));
  EXPECT_EQ(format_context(cb), format_context(c));
  EXPECT_FALSE(parse_context("1 2 3", cb));
  std::vector<std::uint32_t> numbers;
  EXPECT_FALSE(parse_numbers("1 -2", numbers));
  EXPECT_TRUE(parse_numbers("", numbers));
  EXPECT_TRUE(numbers.empty());
}

}  // namespace
}  // namespace txl::sim::control
