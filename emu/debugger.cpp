// The debugging interface (how it works: debugger.h).
#include "emu/debugger.h"

#include <algorithm>

#include "emu/channel.h"

namespace txl::emu {
namespace {

constexpr std::uint16_t kBsrWord = 0x6100;  // bsr.w: GOSUB
constexpr std::uint32_t kProgramEnd = kProgramBase + kProgramAreaBytes * kChannels;

// Runs `f` on the way out of a scope.
template <typename F>
struct Finally {
  F f;
  ~Finally() { f(); }
};
template <typename F>
Finally(F) -> Finally<F>;

bool valid(int channel) { return channel >= 1 && channel <= kChannels; }

std::string plural(int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

}  // namespace

std::string status_text(const ChannelStatus& s) {
  using State = ChannelStatus::State;
  switch (s.state) {
    case State::kIdle:
      return "not running";
    case State::kHeld:
      return "stopped";
    case State::kRunning:
      return "running";
    case State::kDelaying:
      return "waiting (DELAY until tick " + std::to_string(s.wake_tick) + ")";
    case State::kWaiting: {
      std::string on;
      if (s.patterns > 0) on += ", " + plural(s.patterns, "pattern");
      if (s.changes > 0) on += ", " + plural(s.changes, "change");
      if (s.has_timeout) on += ", timeout at tick " + std::to_string(s.wake_tick);
      if (s.input > 0) on += ", " + plural(static_cast<int>(s.input), "byte") + " received";
      return "waiting (WAIT" + (on.empty() ? std::string() : ": " + on.substr(2)) + ")";
    }
    case State::kTransfer:
      return "waiting (the port: a network transfer)";
    case State::kOutputWait:
      return "waiting (the output queue)";
    case State::kHalted:
      return "halted at line " + std::to_string(s.line);
    case State::kFaulted:
      return "faulted: " + std::to_string(static_cast<int>(s.fault)) + " (" + fault_text(s.fault) +
             ") at line " + std::to_string(s.line);
  }
  return "";
}

Debugger::Debugger(Module& module) : module_(module) { module_.attach_debugger(this); }

Debugger::~Debugger() { module_.attach_debugger(nullptr); }

void Debugger::set_lines(int channel, std::vector<LineStart> lines) {
  if (!valid(channel)) return;
  std::sort(lines.begin(), lines.end(),
            [](const LineStart& a, const LineStart& b) { return a.offset < b.offset; });
  control(channel).lines = std::move(lines);
}

void Debugger::add_breakpoint(int channel, std::uint32_t offset) {
  if (valid(channel)) control(channel).breakpoints.insert(offset);
}

void Debugger::remove_breakpoint(int channel, std::uint32_t offset) {
  if (valid(channel)) control(channel).breakpoints.erase(offset);
}

void Debugger::clear_breakpoints(int channel) {
  if (valid(channel)) control(channel).breakpoints.clear();
}

const std::set<std::uint32_t>& Debugger::breakpoints(int channel) const {
  static const std::set<std::uint32_t> none;
  return valid(channel) ? control(channel).breakpoints : none;
}

void Debugger::let_go(int channel) {
  Control& k = control(channel);
  k.pause = false;
  if (k.held) {
    k.held = false;
    k.skip = true;
    k.skip_address = module_.channel(channel).context.pc;
  }
  frozen_ = false;
}

void Debugger::resume(int channel) {
  if (!valid(channel)) return;
  control(channel).mode = Mode::kRun;
  control(channel).run_to.reset();
  let_go(channel);
}

void Debugger::step(int channel, Step how) {
  if (!valid(channel)) return;
  Control& k = control(channel);
  const CpuContext ctx = context(channel);
  k.mode = Mode::kStep;
  k.step = how;
  k.run_to.reset();
  k.step_depth = depth(channel, ctx.a[7], &k.frame_slot);
  if (how == Step::kOut && k.step_depth == 0) k.step = Step::kOver;  // no GOSUB to leave
  let_go(channel);
}

void Debugger::run_to(int channel, std::uint32_t offset) {
  if (!valid(channel)) return;
  resume(channel);
  control(channel).run_to = offset;
}

void Debugger::pause(int channel) {
  if (!valid(channel)) return;
  Control& k = control(channel);
  if (k.held) return;
  const Module::Channel::State state = module_.channel(channel).state;
  // Ready, or not running yet (its start may be on its way in the module's
  // commands): before its next instruction, which is then its first.
  if (state == Module::Channel::State::kReady || state == Module::Channel::State::kStopped) {
    k.pause = true;
    return;
  }
  // Waiting for time or an event: held where it is, what it waits for
  // still comes, and it goes on from there once let go.
  k.held = true;
  k.mode = Mode::kRun;
  frozen_ = true;
  StopEvent e;
  e.kind = StopEvent::Kind::kPause;
  e.channel = channel;
  const std::uint32_t pc = module_.channel(channel).context.pc;
  e.offset = pc >= code_start(channel) && pc < kProgramEnd ? pc - code_start(channel) : 0;
  queue_event(e);
}

bool Debugger::holds(int channel) const { return valid(channel) && control(channel).held; }

bool Debugger::time_frozen() const { return frozen_; }

int Debugger::add_watch(int reg, std::optional<std::uint16_t> equals) {
  watches_.push_back({next_watch_, reg, equals, read_register(reg)});
  return next_watch_++;
}

bool Debugger::remove_watch(int number) {
  const auto it =
      std::find_if(watches_.begin(), watches_.end(), [number](const Watch& w) { return w.number == number; });
  if (it == watches_.end()) return false;
  watches_.erase(it);
  return true;
}

std::uint16_t Debugger::read_register(int reg) { return module_.host_.read_register(reg); }

void Debugger::write_register(int reg, std::uint16_t value) {
  module_.host_.write_register(reg, value);
  // A forced value is no change a watch should stop on.
  for (Watch& w : watches_)
    if (w.reg == reg) w.last = value;
  module_.registers_written();
}

CpuContext Debugger::context(int channel) const {
  if (!valid(channel)) return {};
  return module_.channel(channel).context;
}

ChannelStatus Debugger::status(int channel) const {
  ChannelStatus s;
  if (!valid(channel)) return s;
  const Module::Channel& c = module_.channel(channel);
  const Control& k = control(channel);
  using State = ChannelStatus::State;
  std::uint32_t pc = c.context.pc;
  module_.cpu_->read16(c.a5() + kA5Line, s.line);
  switch (c.state) {
    case Module::Channel::State::kStopped:
      s.state = k.ended;
      if (k.ended == State::kHalted || k.ended == State::kFaulted) {
        s.fault = k.fault;
        s.line = k.end_line;
        pc = k.end_pc;
      }
      break;
    case Module::Channel::State::kReady:
      s.state = k.held ? State::kHeld : State::kRunning;
      break;
    case Module::Channel::State::kDelaying:
      s.state = State::kDelaying;
      s.wake_tick = c.wake_tick;
      break;
    case Module::Channel::State::kWaiting:
      s.state = k.held ? State::kHeld : State::kWaiting;
      s.has_timeout = c.has_deadline;
      s.wake_tick = c.wake_tick;
      s.patterns = static_cast<int>(c.receives.size());
      s.changes = static_cast<int>(c.changes.size());
      break;
    case Module::Channel::State::kTransfer:
      s.state = State::kTransfer;
      break;
    case Module::Channel::State::kOutputWait:
      s.state = State::kOutputWait;
      break;
  }
  if (k.held && c.state != Module::Channel::State::kStopped) s.state = State::kHeld;
  s.input = c.input.size();
  s.has_code = s.state != State::kIdle && pc >= code_start(channel) && pc < kProgramEnd;
  if (s.has_code) s.offset = pc - code_start(channel);
  return s;
}

int Debugger::depth(int channel, std::uint32_t sp, std::uint32_t* innermost) const {
  int n = 0;
  const Cpu& cpu = *module_.cpu_;
  for (std::uint32_t slot = stack_top(channel) - 4; slot >= sp && slot + 4 <= stack_top(channel); slot -= 4) {
    std::uint32_t value = 0;
    if (!cpu.read32(slot, value)) break;
    if (value == kWaitReturn) continue;
    std::uint16_t word = 0;
    if (value < code_start(channel) + 4 || value >= kProgramEnd || (value & 1) != 0 ||
        !cpu.read16(value - 4, word) || word != kBsrWord)
      break;
    ++n;
    if (innermost != nullptr) *innermost = slot;
  }
  return n;
}

std::vector<std::uint32_t> Debugger::call_chain(int channel) const {
  std::vector<std::uint32_t> chain;
  const ChannelStatus s = status(channel);
  if (!s.has_code) return chain;
  chain.push_back(s.offset);
  if (s.state == ChannelStatus::State::kHalted || s.state == ChannelStatus::State::kFaulted) return chain;
  const CpuContext ctx = context(channel);
  const Cpu& cpu = *module_.cpu_;
  std::vector<std::uint32_t> outer;  // outermost first, as the stack holds them from its top
  const int n = depth(channel, ctx.a[7], nullptr);
  for (std::uint32_t slot = stack_top(channel) - 4; static_cast<int>(outer.size()) < n; slot -= 4) {
    std::uint32_t value = 0;
    cpu.read32(slot, value);
    if (value != kWaitReturn) outer.push_back(value - 4 - code_start(channel));
  }
  chain.insert(chain.end(), outer.rbegin(), outer.rend());
  return chain;
}

std::vector<StopEvent> Debugger::take_events() {
  std::vector<StopEvent> out;
  out.swap(events_);
  return out;
}

void Debugger::queue_event(const StopEvent& event) {
  events_.push_back(event);
  if (event_sink_) event_sink_();
}

bool Debugger::line_start(const Control& k, std::uint32_t offset) const {
  const auto it = std::lower_bound(k.lines.begin(), k.lines.end(), offset,
                                   [](const LineStart& l, std::uint32_t o) { return l.offset < o; });
  return it != k.lines.end() && it->offset == offset;
}

void Debugger::stop(int channel, StopEvent event) {
  Control& k = control(channel);
  k.held = true;
  k.pause = false;
  k.mode = Mode::kRun;
  k.run_to.reset();
  frozen_ = true;
  event.channel = channel;
  queue_event(event);
  module_.run_.reason = kReasonDebug;
  module_.cpu_->stop();
}

void Debugger::slice_starting(int channel, std::uint32_t pc) {
  // Changes made while the channel did not run (by the others, a master)
  // are not this channel's to stop on.
  for (Watch& w : watches_) w.last = read_register(w.reg);
  Control& k = control(channel);
  if (k.skip && k.skip_address != pc) k.skip = false;
  k.last_address = pc;
}

void Debugger::before_instruction(int channel, std::uint32_t address) {
  Control& k = control(channel);
  const std::uint32_t offset = address - code_start(channel);
  const Finally last{[&] { k.last_address = address; }};
  for (Watch& w : watches_) {
    const std::uint16_t v = read_register(w.reg);
    if (v == w.last) continue;
    const std::uint16_t old = w.last;
    w.last = v;
    if (w.equals && *w.equals != v) continue;
    StopEvent e;
    e.kind = StopEvent::Kind::kWatch;
    e.offset = k.last_address - code_start(channel);  // the instruction that wrote
    e.watch = w.number;
    e.reg = w.reg;
    e.old_value = old;
    e.new_value = v;
    stop(channel, e);
    return;
  }
  if (k.skip) {
    k.skip = false;
    if (address == k.skip_address) return;
  }
  StopEvent e;
  e.offset = offset;
  if (k.pause) {
    e.kind = StopEvent::Kind::kPause;
    stop(channel, e);
    return;
  }
  if (k.breakpoints.contains(offset) || (k.run_to && *k.run_to == offset)) {
    e.kind = StopEvent::Kind::kBreakpoint;
    stop(channel, e);
    return;
  }
  if (k.mode != Mode::kStep) return;
  e.kind = StopEvent::Kind::kStep;
  switch (k.step) {
    case Step::kInstruction:
      stop(channel, e);
      return;
    case Step::kOut:
      if (module_.cpu_->a(7) > k.frame_slot) stop(channel, e);
      return;
    case Step::kInto:
    case Step::kOver: {
      // Only where a line starts: back from a GOSUB in the middle of the
      // calling line, the step goes on to the next one.
      if (!k.lines.empty() && !line_start(k, offset)) return;
      if (k.step == Step::kOver && depth(channel, module_.cpu_->a(7), nullptr) > k.step_depth) return;
      stop(channel, e);
      return;
    }
  }
}

void Debugger::channel_ended(int channel, Fault fault, std::uint16_t line, std::uint32_t pc) {
  Control& k = control(channel);
  // Ended in a firmware entry: the place is the program's call of it (the
  // engine's registers are still those of the run).
  std::uint32_t ret = 0;
  if (pc < kProgramBase && module_.cpu_->read32(module_.cpu_->a(7), ret) && ret >= code_start(channel) + 4 &&
      ret < kProgramEnd)
    pc = ret - 4;
  k.held = false;
  k.pause = false;
  k.skip = false;
  k.mode = Mode::kRun;
  k.run_to.reset();
  k.ended = fault == Fault::kNone ? ChannelStatus::State::kHalted : ChannelStatus::State::kFaulted;
  k.fault = fault;
  k.end_line = line;
  k.end_pc = pc;
  StopEvent e;
  e.kind = fault == Fault::kNone ? StopEvent::Kind::kHalted : StopEvent::Kind::kFaulted;
  e.channel = channel;
  e.offset = pc >= code_start(channel) && pc < kProgramEnd ? pc - code_start(channel) : 0;
  e.fault = fault;
  e.line = line;
  queue_event(e);
}

}  // namespace txl::emu
