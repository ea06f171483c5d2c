// The debugging interface on the emulated module in virtual time: programs
// compiled with their line table (registers from 10 up: 1..9 are the run
// bits and the channels' status), breakpoints and steps named by source
// line, the stops checked against lines worked out by hand.
#include "emu/debugger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "tests/emu/fixture.h"
#include "txldbg/program.h"

namespace txl {
namespace {

namespace fs = std::filesystem;
using emu::StopEvent;
using State = emu::ChannelStatus::State;
using Files = std::map<std::string, std::string>;

// A program of files (the first is the source) on channel 1, debugged.
class Debugged {
 public:
  explicit Debugged(const std::map<std::string, std::string>& files, int channel = 1) : channel_(channel) {
    char pattern[] = "/tmp/txl-dbg-XXXXXX";
    dir_ = mkdtemp(pattern);
    for (const auto& [name, text] : files) std::ofstream(dir_ / name) << text;
    std::string error;
    EXPECT_TRUE(txldbg::load_program((dir_ / files.begin()->first).string(), "", program_, error)) << error;
    debugger_ = std::make_unique<emu::Debugger>(vm_.module());
    debugger_->set_lines(channel_, program_.lines.line_starts());
  }
  ~Debugged() {
    debugger_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void start() { vm_.load_words(channel_, program_.words); }
  emu::Debugger& dbg() { return *debugger_; }
  testing::VirtualModule& vm() { return vm_; }
  void brk(const std::string& file, int line) {
    const auto offsets = program_.lines.offsets_of(file, line);
    ASSERT_FALSE(offsets.empty()) << file << ":" << line;
    for (auto o : offsets) debugger_->add_breakpoint(channel_, o);
  }
  // Runs until the next stop or end; "" when none came within `ticks`.
  StopEvent next_stop(std::uint32_t ticks = 500) {
    for (std::uint32_t i = 0; i < ticks; ++i) {
      if (!pending_.empty()) break;
      vm_.run(1);
      for (const StopEvent& e : debugger_->take_events()) pending_.push_back(e);
    }
    if (pending_.empty()) {
      ADD_FAILURE() << "no stop";
      return {};
    }
    StopEvent e = pending_.front();
    pending_.erase(pending_.begin());
    return e;
  }
  std::string place(std::uint32_t offset) const { return program_.lines.place(offset); }
  // Where the channel is held: "FILE:LINE".
  std::string at() const { return place(debugger_->status(channel_).offset); }
  std::vector<std::string> chain() const {
    std::vector<std::string> out;
    for (auto o : debugger_->call_chain(channel_)) out.push_back(place(o));
    return out;
  }

 private:
  int channel_;
  fs::path dir_;
  txldbg::Program program_;
  testing::VirtualModule vm_;
  std::unique_ptr<emu::Debugger> debugger_;
  std::vector<StopEvent> pending_;
};

const std::map<std::string, std::string> kSubroutines = {
    {
        "prog.txl",
        "R[10] = 1\n"            // 1
        "GOSUB DOUBLE\n"         // 2
        "R[11] = R[10]\n"        // 3
        "STOP\n"                 // 4
        "INCLUDE \"sub.txl\"\n"  // 5
    },
    {"sub.txl",
     "DOUBLE:\n"                // 1
     "  R[10] = R[10] * 2\n"    // 2
     "  GOSUB ADD\n"            // 3
     "  RETURN\n"               // 4
     "ADD:\n"                   // 5
     "  R[10] = R[10] + 100\n"  // 6
     "  RETURN\n"},             // 7
};

TEST(Debugger, BreakpointInAnIncludedFileStopsAtThatFilesLine) {
  Debugged d(kSubroutines);
  d.brk("sub.txl", 6);
  d.start();
  const StopEvent e = d.next_stop();
  EXPECT_EQ(e.kind, StopEvent::Kind::kBreakpoint);
  EXPECT_EQ(e.channel, 1);
  EXPECT_EQ(d.place(e.offset), "sub.txl:6");
  EXPECT_EQ(d.dbg().status(1).state, State::kHeld);
  // Held before the line ran: DOUBLE's write is done, ADD's is not.
  EXPECT_EQ(d.vm().reg(10), 2);
  // The GOSUB chain, innermost first: ADD called from sub.txl:3, DOUBLE
  // from prog.txl:2.
  EXPECT_EQ(d.chain(), (std::vector<std::string>{"sub.txl:6", "sub.txl:3", "prog.txl:2"}));
  d.dbg().resume(1);
  EXPECT_EQ(d.next_stop().kind, StopEvent::Kind::kHalted);
  EXPECT_EQ(d.vm().reg(11), 102);
  EXPECT_EQ(d.dbg().status(1).state, State::kHalted);
}

TEST(Debugger, NextStepsOverAGosubAndStepGoesIntoIt) {
  struct Case {
    emu::Step how;
    std::vector<std::string> lines;  // where each step from prog.txl:2 stops
  };
  const Case cases[] = {
      {emu::Step::kOver, {"prog.txl:3", "prog.txl:4"}},
      {emu::Step::kInto, {"sub.txl:2", "sub.txl:3", "sub.txl:6", "sub.txl:7", "sub.txl:4", "prog.txl:3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how == emu::Step::kOver ? "next" : "step");
    Debugged d(kSubroutines);
    d.brk("prog.txl", 2);
    d.start();
    ASSERT_EQ(d.place(d.next_stop().offset), "prog.txl:2");
    for (const std::string& want : c.lines) {
      d.dbg().step(1, c.how);
      const StopEvent e = d.next_stop();
      EXPECT_EQ(e.kind, StopEvent::Kind::kStep);
      EXPECT_EQ(d.place(e.offset), want);
    }
  }
}

TEST(Debugger, StepOutFinishesTheGosubInTheCallingLine) {
  Debugged d(kSubroutines);
  d.brk("sub.txl", 6);
  d.start();
  d.next_stop();
  d.dbg().step(1, emu::Step::kOut);
  // GOSUB ADD is the last code of sub.txl:3: its return lands where
  // sub.txl:4 starts.
  EXPECT_EQ(d.place(d.next_stop().offset), "sub.txl:4");
  EXPECT_EQ(d.vm().reg(10), 102);
  EXPECT_EQ(d.chain(), (std::vector<std::string>{"sub.txl:4", "prog.txl:2"}));
}

TEST(Debugger, WatchStopsAtTheWritingLine) {
  const std::map<std::string, std::string> files = {{"prog.txl",
                                                     "R[10] = 0\n"
                                                     "R[12] = 7\n"
                                                     "FOR R[21] = 1 TO 5\n"
                                                     "  R[22] = R[21]\n"
                                                     "  IF R[21] = 3 THEN R[10] = 6\n"
                                                     "NEXT\n"
                                                     "STOP\n"}};
  {
    SCOPED_TRACE("changes");
    Debugged d(files);
    d.dbg().add_watch(10);
    d.start();
    const StopEvent e = d.next_stop();
    EXPECT_EQ(e.kind, StopEvent::Kind::kWatch);
    EXPECT_EQ(d.place(e.offset), "prog.txl:5");
    EXPECT_EQ(e.reg, 10);
    EXPECT_EQ(e.old_value, 0);
    EXPECT_EQ(e.new_value, 6);
    EXPECT_EQ(d.vm().reg(22), 3);
  }
  {
    SCOPED_TRACE("equals a value");
    Debugged d(files);
    d.dbg().add_watch(22, 4);
    d.start();
    const StopEvent e = d.next_stop();
    EXPECT_EQ(d.place(e.offset), "prog.txl:4");
    EXPECT_EQ(e.new_value, 4);
    EXPECT_EQ(d.vm().reg(21), 4);
  }
}

TEST(Debugger, AForcedRegisterChangesWhatTheProgramDoes) {
  Debugged d(Files{{"prog.txl",
                    "R[10] = 1\n"
                    "IF R[10] = 5 THEN R[20] = 1 ELSE R[20] = 2\n"
                    "STOP\n"}});
  d.brk("prog.txl", 2);
  d.start();
  d.next_stop();
  d.dbg().write_register(10, 5);
  EXPECT_EQ(d.dbg().read_register(10), 5);
  d.dbg().resume(1);
  EXPECT_EQ(d.next_stop().kind, StopEvent::Kind::kHalted);
  EXPECT_EQ(d.vm().reg(20), 1);
}

TEST(Debugger, AFaultedChannelShowsItsCodeAndLine) {
  Debugged d(Files{{"prog.txl",
                    "R[21] = 3000\n"
                    "R[R[21]] = 1\n"
                    "STOP\n"}});
  d.start();
  const StopEvent e = d.next_stop();
  EXPECT_EQ(e.kind, StopEvent::Kind::kFaulted);
  EXPECT_EQ(e.fault, emu::Fault::kRegisterRange);
  EXPECT_EQ(e.line, 2);
  const emu::ChannelStatus s = d.dbg().status(1);
  EXPECT_EQ(s.state, State::kFaulted);
  EXPECT_EQ(emu::status_text(s), "faulted: 3 (register number out of range) at line 2");
  EXPECT_EQ(d.place(s.offset), "prog.txl:2");
}

// A held channel leaves the others running, with the clock standing still
// once they only wait for time; letting it go lets time pass again.
TEST(Debugger, AHeldChannelLeavesTheOthersRunningAndTimeFrozen) {
  Debugged d(Files{{"prog.txl",
                    "R[10] = 1\n"
                    "R[10] = 2\n"
                    "STOP\n"}});
  d.vm().load(2, "R[30] = 1\nDELAY 5\nR[30] = 2\nSTOP\n");
  d.brk("prog.txl", 2);
  d.start();
  d.next_stop();
  d.vm().run(100);
  EXPECT_EQ(d.vm().reg(30), 1);
  EXPECT_EQ(d.dbg().status(2).state, State::kDelaying);
  EXPECT_EQ(emu::status_text(d.dbg().status(2)).rfind("waiting (DELAY until tick", 0), 0u);
  const std::uint32_t frozen = d.vm().module().ticks();
  d.vm().run(100);
  EXPECT_EQ(d.vm().module().ticks(), frozen);
  d.dbg().resume(1);
  d.vm().run(100);
  EXPECT_EQ(d.vm().reg(30), 2);
  EXPECT_EQ(d.vm().reg(10), 2);
}

TEST(Debugger, PauseStopsARunningLoopAndAWaitingChannel) {
  Debugged d(Files{{"prog.txl",
                    "LOOP:\n"
                    "  R[10] = R[10] + 1\n"
                    "  GOTO LOOP\n"}});
  d.vm().load(2, "WAIT\n");
  d.start();
  d.vm().run(3);
  d.dbg().pause(1);
  d.dbg().pause(2);
  const StopEvent waiting = d.next_stop();
  EXPECT_EQ(waiting.kind, StopEvent::Kind::kPause);
  EXPECT_EQ(waiting.channel, 2);
  const StopEvent e = d.next_stop();
  EXPECT_EQ(e.kind, StopEvent::Kind::kPause);
  EXPECT_EQ(e.channel, 1);
  const std::string at = d.place(e.offset);
  EXPECT_TRUE(at == "prog.txl:2" || at == "prog.txl:3") << at;
  const std::uint16_t count = d.vm().reg(10);
  d.vm().run(10);
  EXPECT_EQ(d.vm().reg(10), count);
  // Run to a line: on to the next time round the loop.
  d.dbg().run_to(1, d.dbg().status(1).offset);
  d.next_stop();
  EXPECT_EQ(d.vm().reg(10), count + 1);
}

// A pause asked for while the channel's start is still on its way (a
// debugger front end that pauses right after it started the program) stops
// it before its first instruction rather than being lost.
TEST(Debugger, APauseBeforeTheChannelRunsStopsItAtItsFirstLine) {
  Debugged d(Files{{"prog.txl",
                    "LOOP:\n"
                    "  R[10] = R[10] + 1\n"
                    "  GOTO LOOP\n"}});
  d.start();
  d.dbg().pause(1);
  const StopEvent e = d.next_stop();
  EXPECT_EQ(e.kind, StopEvent::Kind::kPause);
  EXPECT_EQ(d.place(e.offset), "prog.txl:2");
  EXPECT_EQ(d.vm().reg(10), 0);
}

}  // namespace
}  // namespace txl
