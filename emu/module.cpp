// The scheduler: commands, the run of one slice, WAIT and its events, the
// subroutines the firmware calls, time and the watchdog.
#include "emu/module.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "common/crc16.h"
#include "emu/channel.h"
#include "emu/debugger.h"
#include "emu/network.h"
#include "emu/ports.h"
#include "emu/watchdog.h"
#include "link/symax.h"

namespace txl::emu {
namespace {

constexpr std::uint64_t kNever = ~0ull;

std::uint64_t now_us() { return monotonic_us(); }

std::string hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%06X", v);
  return b;
}

}  // namespace

const char* fault_text(Fault f) {
  switch (f) {
    case Fault::kNone:
      return "no fault";
    case Fault::kIllegalInstruction:
      return "illegal instruction";
    case Fault::kGuardPage:
      return "memory outside the channel's areas";
    case Fault::kRegisterRange:
      return "register number out of range";
    case Fault::kRunaway:
      return "runaway: no RELINQ, WAIT or DELAY for a second";
    case Fault::kDivideByZero:
      return "division by zero";
    case Fault::kCheck:
      return "bit, register or translation number out of range (chk)";
    case Fault::kPrivilege:
      return "privileged instruction";
    case Fault::kBadCall:
      return "bad firmware call";
    case Fault::kBadParameter:
      return "bad parameter to a firmware entry";
    case Fault::kOtherException:
      return "unexpected exception";
    case Fault::kCheckWord:
      return "program damaged: its words do not match its check word";
  }
  return "fault";
}

Module::Module(ModuleHost& host, const ModuleOptions& options)
    : host_(host), options_(options), ports_(std::make_unique<Ports>(host, options)) {
  for (int ch = 1; ch <= kChannels; ++ch) {
    auto c = std::make_unique<Channel>();
    c->number = ch;
    channels_.push_back(std::move(c));
    auto n = std::make_unique<NetworkPort>();
    n->line.framing = &link::kSymaxFraming;
    n->line.pool = &n->pool;
    n->line.protocol_mode = 1;
    // As at the module end of a link: a good frame (the reply) also ends the
    // wait for the acknowledgement of the frame sent before it.
    n->line.module_end = true;
    network_[static_cast<std::size_t>(ch - 1)] = std::move(n);
  }
}

std::unique_ptr<Module> Module::create(ModuleHost& host, const ModuleOptions& options, std::string& error) {
  if (error = self_test(); !error.empty()) return nullptr;
  std::unique_ptr<Module> m(new Module(host, options));
  if (!m->set_up(error)) return nullptr;
  return m;
}

bool Module::set_up(std::string& error) {
  cpu_ = Cpu::open(error);
  if (!cpu_) return false;
  bool ok = cpu_->map(kFirmwarePage, kPageSize, true) && cpu_->map(kProgramBase, kProgramMapBytes, true);
  for (int ch = 1; ch <= kChannels && ok; ++ch) {
    ok = cpu_->map(data_area(ch), kDataBytes, true) && cpu_->map(output_buffer(ch), kOutputBytes, true) &&
         cpu_->map(stack_top(ch) - kStackBytes, kStackBytes, true);
  }
  // The firmware page: illegal everywhere but an rts at each entry and stub.
  std::vector<std::uint8_t> page(kPageSize);
  for (std::size_t i = 0; i < page.size(); i += 2) {
    page[i] = 0x4A;
    page[i + 1] = 0xFC;
  }
  auto put_rts = [&](std::uint32_t at) {
    page[at] = 0x4E;
    page[at + 1] = 0x75;
  };
  for (int k = 0; k < kEntryCount; ++k) put_rts(kEntryBase + kEntrySize * static_cast<std::uint32_t>(k));
  put_rts(kSubroutineReturn);
  put_rts(kWaitReturn);
  ok = ok && cpu_->write(kFirmwarePage, page);
  if (!ok) {
    error = "cannot map the module's memory";
    return false;
  }
  // Programs may not write the firmware page (the engine's own writes
  // still may).
  cpu_->protect(kFirmwarePage, kPageSize, false);
  cpu_->on_call(kEntryBase, kFirmwareHookEnd, [this](std::uint32_t a) { on_firmware(a); });
  cpu_->on_exception([this](int v) { on_exception(v); });
  if (options_.trace) {
    for (int ch = 1; ch <= kChannels; ++ch) {
      const std::uint32_t line = data_area(ch) + kA5Line;
      cpu_->on_write(line, line + 1, [this, ch](std::uint32_t, std::uint32_t value) {
        host_.note("channel " + std::to_string(ch) + " line " + std::to_string(value & 0xFFFF));
      });
    }
  }
  clock_.start_us = now_us();
  watchdog_ = std::make_unique<Watchdog>([this] { cpu_->stop(); });
  return true;
}

Module::~Module() {
  commands_.quit();
  if (thread_.joinable()) thread_.join();
  {
    // Work posted before the end that the scheduler did not take: its
    // callers wait for it.
    std::unique_lock<std::mutex> lock = commands_.lock();
    std::vector<Command> left = commands_.take();
    lock.unlock();
    for (Command& cmd : left)
      if (cmd.kind == Command::kCall) cmd.call();
  }
  watchdog_.reset();  // before the engine it stops
}

// ---- commands ----

void Module::start_channel(int channel) { commands_.push({Command::kStart, channel, {}, {}}); }

void Module::stop_channel(int channel) { commands_.push({Command::kStop, channel, {}, {}}); }

void Module::registers_written() { commands_.push({Command::kWritten, 0, {}, {}}); }

void Module::receive(int port, std::span<const std::uint8_t> bytes) {
  if (port < 1 || port > kChannels || bytes.empty()) return;
  commands_.push({Command::kInput, port, {bytes.begin(), bytes.end()}, {}});
}

bool Module::call(const std::function<void()>& work) {
  std::mutex done_lock;
  std::condition_variable done_signal;
  bool done = false;
  const bool queued = commands_.push({Command::kCall, 0, {}, [&] {
                                        work();
                                        std::lock_guard<std::mutex> g(done_lock);
                                        done = true;
                                        done_signal.notify_all();
                                      }});
  if (!queued) return false;
  std::unique_lock<std::mutex> g(done_lock);
  done_signal.wait(g, [&] { return done; });
  return true;
}

bool Module::apply_commands(std::unique_lock<std::mutex>& lock) {
  if (commands_.empty()) return false;
  std::vector<Command> todo = commands_.take();
  lock.unlock();
  bool check = false;
  for (Command& cmd : todo) {
    // Start, stop and input name a channel; a write and a call name none (0).
    const bool names_none = cmd.kind == Command::kWritten || cmd.kind == Command::kCall;
    if (names_none ? cmd.channel != 0 : cmd.channel < 1 || cmd.channel > kChannels) continue;
    switch (cmd.kind) {
      case Command::kCall:
        cmd.call();
        break;
      case Command::kStart:
        if (channel(cmd.channel).state == Channel::State::kStopped) begin_channel(cmd.channel);
        break;
      case Command::kStop: {
        Channel& c = channel(cmd.channel);
        network_cancel(c.number);
        if (c.state != Channel::State::kStopped) {
          c.state = Channel::State::kStopped;
          host_.note("channel " + std::to_string(c.number) + " stopped");
          ports_->give_back(c.number);
        }
        break;
      }
      case Command::kInput: {
        if (network_input(cmd.channel, cmd.bytes)) break;  // the port's network transfer takes them
        received_on_port(cmd.channel, cmd.bytes);
        Channel& c = channel(cmd.channel);
        for (std::uint8_t b : cmd.bytes) {
          if (c.input.size() >= kInputLimit) c.input.pop_front();
          c.input.push_back(b);
        }
        check = true;
        break;
      }
      case Command::kWritten:
        check = true;
        break;
    }
  }
  if (check) {
    for (auto& c : channels_)
      if (c->state == Channel::State::kWaiting) check_events(*c);
  }
  lock.lock();
  return true;
}

// ---- time ----

std::uint32_t Module::now_ticks() const {
  if (options_.virtual_time) return static_cast<std::uint32_t>(clock_.virtual_ticks);
  return static_cast<std::uint32_t>((now_us() - clock_.start_us) / kTickUs);
}

std::uint32_t Module::ticks() const { return now_ticks(); }

PortState Module::port_state(int port) const { return ports_->line_view(port); }

bool Module::channel_active(int channel) const {
  const auto lock = commands_.lock();
  return channel >= 1 && channel <= kChannels && this->channel(channel).state != Channel::State::kStopped;
}

Module::Activity Module::channel_activity(int channel) const {
  const auto lock = commands_.lock();
  if (channel < 1 || channel > kChannels) return Activity::kStopped;
  switch (this->channel(channel).state) {
    case Channel::State::kStopped:
      return Activity::kStopped;
    case Channel::State::kReady:
      return Activity::kRunning;
    case Channel::State::kWaiting:
      return Activity::kWaiting;
    case Channel::State::kDelaying:
      return Activity::kDelaying;
    case Channel::State::kTransfer:
      return Activity::kTransfer;
    case Channel::State::kOutputWait:
      return Activity::kOutputWait;
  }
  return Activity::kStopped;
}

std::uint64_t Module::next_deadline() const {
  std::uint64_t d = std::min(network_deadline(), ports_->busy() ? std::uint64_t{now_ticks()} + 1 : kNever);
  for (const auto& c : channels_) {
    const bool timed =
        c->state == Channel::State::kDelaying || (c->state == Channel::State::kWaiting && c->has_deadline);
    if (timed && c->wake_tick < d) d = c->wake_tick;
  }
  return d;
}

void Module::wake_due() {
  network_poll();
  drain_ports();
  const std::uint64_t now = now_ticks();
  for (auto& c : channels_) {
    if (c->state == Channel::State::kDelaying && c->wake_tick <= now) c->state = Channel::State::kReady;
    if (c->state == Channel::State::kWaiting && c->has_deadline && c->wake_tick <= now) check_events(*c);
  }
}

// ---- the scheduler loop ----

bool Module::run_one() {
  for (int i = 1; i <= kChannels; ++i) {
    const int ch = (last_run_ + i - 1) % kChannels + 1;
    Channel& c = channel(ch);
    if (c.state == Channel::State::kReady && (debug_.debugger == nullptr || !debug_.debugger->holds(ch))) {
      last_run_ = ch;
      run_slice(c);
      return true;
    }
  }
  return false;
}

void Module::start_thread() {
  thread_ = std::thread([this] { thread_main(); });
}

void Module::thread_main() {
  std::unique_lock<std::mutex> lock = commands_.lock();
  while (!commands_.quitting()) {
    if (apply_commands(lock)) continue;
    lock.unlock();
    wake_due();
    const bool ran = run_one();
    lock.lock();
    if (ran || !commands_.empty() || commands_.quitting()) continue;
    const std::uint64_t deadline = next_deadline();
    if (options_.virtual_time) {
      if (deadline != kNever) {
        if (deadline > clock_.virtual_ticks) clock_.virtual_ticks = deadline;
        continue;
      }
      commands_.wait(lock);
    } else if (deadline == kNever) {
      commands_.wait(lock);
    } else {
      const auto at = std::chrono::steady_clock::time_point(
          std::chrono::microseconds(clock_.start_us + deadline * kTickUs));
      commands_.wait_until(lock, at);
    }
  }
}

void Module::run_for(std::uint32_t ticks) {
  const std::uint64_t limit = clock_.virtual_ticks + ticks;
  std::unique_lock<std::mutex> lock = commands_.lock();
  for (;;) {
    if (apply_commands(lock)) continue;
    lock.unlock();
    wake_due();
    const bool ran = clock_.virtual_ticks <= limit && run_one();
    lock.lock();
    if (ran || !commands_.empty()) continue;
    const std::uint64_t deadline = next_deadline();
    // While the debugger holds a channel, idle time does not pass.
    if (deadline == kNever || deadline > limit ||
        (debug_.debugger != nullptr && debug_.debugger->time_frozen())) {
      if (clock_.virtual_ticks < limit && deadline != kNever &&
          (debug_.debugger == nullptr || !debug_.debugger->time_frozen()))
        clock_.virtual_ticks = limit;
      return;
    }
    if (deadline > clock_.virtual_ticks) clock_.virtual_ticks = deadline;
  }
}

void Module::run_to(std::uint64_t until) {
  std::unique_lock<std::mutex> lock = commands_.lock();
  for (;;) {
    if (apply_commands(lock)) continue;
    lock.unlock();
    wake_due();
    const bool ran = clock_.virtual_ticks < until && run_one();
    lock.lock();
    if (ran) continue;
    const std::uint64_t deadline = next_deadline();
    if (deadline >= until) {
      if (clock_.virtual_ticks < until) clock_.virtual_ticks = until;
      return;
    }
    if (deadline > clock_.virtual_ticks) clock_.virtual_ticks = deadline;
  }
}

// ---- channels ----

void Module::begin_channel(int channel) {
  Channel& c = this->channel(channel);
  // The code of every channel that is not running, so that a program
  // continued into the next channels finds its code there.
  int start = 0;
  for (int ch = 1; ch <= kChannels; ++ch) {
    if (ch != channel && this->channel(ch).state != Channel::State::kStopped) continue;
    std::vector<std::uint16_t> words;
    const int code_start = host_.program_area(ch, words);
    if (ch == channel) start = code_start;
    std::vector<std::uint8_t> bytes(kProgramAreaBytes, 0);
    for (std::size_t i = 0; i < words.size() && 2 * i + 1 < bytes.size(); ++i) {
      bytes[2 * i] = static_cast<std::uint8_t>(words[i] >> 8);
      bytes[2 * i + 1] = static_cast<std::uint8_t>(words[i]);
    }
    cpu_->write_code(program_area(ch), bytes);
  }
  host_.write_register(fault_register(channel), 0);
  host_.write_register(fault_register(channel) + 1, 0);
  c.receives.clear();
  c.changes.clear();
  c.input.clear();
  c.changed_seen.clear();
  c.has_deadline = false;
  c.shown_line = 0xFFFF;
  std::vector<std::uint8_t> data(kDataBytes, 0);
  const std::uint32_t out = output_buffer(channel);
  data[kA5Output] = static_cast<std::uint8_t>(out >> 24);
  data[kA5Output + 1] = static_cast<std::uint8_t>(out >> 16);
  data[kA5Output + 2] = static_cast<std::uint8_t>(out >> 8);
  data[kA5Output + 3] = static_cast<std::uint8_t>(out);
  data[kA5Chanl] = static_cast<std::uint8_t>(channel);
  cpu_->write(c.a5(), data);
  c.context = CpuContext{};
  c.context.a[5] = c.a5();
  c.context.a[7] = stack_top(channel);
  c.context.pc = program_area(channel) + kCodeOffset;
  if (start == 0) {  // nothing to run: the run bit stays as it was written
    host_.note("channel " + std::to_string(channel) + " holds no program");
    return;
  }
  c.state = Channel::State::kReady;
  if (!program_intact(channel)) {
    end_channel(c, Fault::kCheckWord, c.context.pc);
    return;
  }
  host_.note("channel " + std::to_string(channel) + " started");
}

// Whether the program that starts in `channel` holds together: the
// CRC-16/MODBUS over its words as memory holds them (high byte first), the
// check word the compiler put last included, is 0.  A program that fills
// its channel's area goes on in the next channel when that one's code
// starts at the area's first register (a continuation of the download).
bool Module::program_intact(int channel) {
  constexpr int kAreaFirst = module_map::kLengthRegister;  // the register of the area's first word
  constexpr int kAreaEnd = module_map::kEndCodeRegister;
  std::uint16_t crc = kCrc16Initial;
  std::vector<std::uint16_t> unused;
  for (int ch = channel, start = host_.program_area(ch, unused); start != 0;) {
    const std::vector<std::uint16_t> words = host_.program_words(ch);
    for (std::uint16_t w : words)
      crc = crc16_update(crc16_update(crc, static_cast<std::uint8_t>(w >> 8)), static_cast<std::uint8_t>(w));
    if (start + static_cast<int>(words.size()) < kAreaEnd || ++ch > kChannels) break;
    start = host_.program_area(ch, unused);
    if (start != kAreaFirst) break;
  }
  return crc == 0;
}

void Module::end_channel(Channel& c, Fault fault, std::uint32_t pc) {
  if (c.state == Channel::State::kStopped) return;
  network_cancel(c.number);
  c.state = Channel::State::kStopped;
  std::uint16_t line = 0;
  cpu_->read16(c.a5() + kA5Line, line);
  if (fault == Fault::kNone) {
    host_.note("channel " + std::to_string(c.number) + " halted at line " + std::to_string(line));
  } else {
    host_.note("channel " + std::to_string(c.number) + " fault " + std::to_string(static_cast<int>(fault)) +
               " (" + fault_text(fault) + ") at line " + std::to_string(line) + ", pc " + hex(pc));
    host_.write_register(fault_register(c.number), static_cast<std::uint16_t>(fault));
    host_.write_register(fault_register(c.number) + 1, line);
  }
  ports_->give_back(c.number);
  host_.channel_ended(c.number);
  if (debug_.debugger != nullptr) debug_.debugger->channel_ended(c.number, fault, line, pc);
}

void Module::show_line(Channel& c) {
  std::uint16_t line = 0;
  if (!cpu_->read16(c.a5() + kA5Line, line) || line == c.shown_line) return;
  c.shown_line = line;
  host_.show_line(c.number, line);
}

void Module::return_from_entry(CpuContext& context) {
  std::uint32_t ret = 0;
  cpu_->read32(context.a[7], ret);
  context.pc = ret;
  context.a[7] += 4;
}

// Runs the engine on `context` until it stops; false when the channel
// faulted (it is then stopped).  `context` holds the registers afterwards.
bool Module::run_engine(Channel& c, CpuContext& context) {
  cpu_->load(context);
  std::uint32_t timer = now_ticks();
  cpu_->write32(c.a5() + kA5Timer, timer);
  if (debug_.debugger != nullptr && !run_.in_subroutine)
    debug_.debugger->slice_starting(c.number, context.pc);
  run_.reason = kReasonNone;
  run_.fault = Fault::kNone;
  run_.channel = &c;
  run_.relinqs = 0;
  run_.slice_started_us = now_us();
  watchdog_->arm();
  const RunEnd end = cpu_->run();
  const bool runaway = watchdog_->disarm();
  run_.channel = nullptr;
  cpu_->save(context);
  if (runaway) {
    end_channel(c, Fault::kRunaway, context.pc);
    return false;
  }
  if (end == RunEnd::kMemoryFault) {
    host_.note("channel " + std::to_string(c.number) + " touched " + hex(cpu_->fault_address()));
    end_channel(c, Fault::kGuardPage, context.pc);
    return false;
  }
  if (end == RunEnd::kError) {
    end_channel(c, Fault::kOtherException, context.pc);
    return false;
  }
  if (run_.reason == kReasonFault) {
    end_channel(c, run_.fault, run_.fault_pc);
    return false;
  }
  if (run_.reason == kReasonNone) {  // stopped from outside without a reason: no such thing
    end_channel(c, Fault::kOtherException, context.pc);
    return false;
  }
  return true;
}

void Module::run_slice(Channel& c) {
  CpuContext ctx = c.context;
  if (!run_engine(c, ctx)) return;
  show_line(c);
  switch (run_.reason) {
    case kReasonRelinq:
    case kReasonCommand:
      return_from_entry(ctx);
      c.context = ctx;
      if (options_.virtual_time && run_.reason == kReasonRelinq) ++clock_.virtual_ticks;
      break;
    case kReasonDelay: {
      const std::uint16_t t = static_cast<std::uint16_t>(ctx.d[0]);
      return_from_entry(ctx);
      c.context = ctx;
      c.wake_tick = static_cast<std::uint64_t>(now_ticks()) + t;
      c.state = t == 0 ? Channel::State::kReady : Channel::State::kDelaying;
      break;
    }
    case kReasonDebug:  // held where it stopped until the debugger lets it go
      c.context = ctx;
      break;
    case kReasonOutputFull:
      // The TRANSMIT runs again from its entry once the queue has room.
      c.context = ctx;
      c.state = Channel::State::kOutputWait;
      break;
    case kReasonTransfer:
      return_from_entry(ctx);
      c.context = ctx;
      c.state = Channel::State::kTransfer;  // until the reply or the timeout
      break;
    case kReasonHalt:
      c.context = ctx;
      end_channel(c, Fault::kNone, ctx.pc);
      break;
    case kReasonWait:
      c.context = ctx;
      enter_wait(c, ctx.a[7] + 4);
      break;
    case kReasonWaitAgain:
      c.context = ctx;
      enter_wait(c, ctx.a[7]);
      break;
    case kReasonOnChange:
      return_from_entry(ctx);
      c.context = ctx;
      register_change(c, ctx);
      break;
    default:
      end_channel(c, Fault::kBadCall, ctx.pc);
      break;
  }
}

// ONCHNG: runs the register code at a0 for the register number and mask it
// returns and registers the handler a1 with the masked value now.
void Module::register_change(Channel& c, const CpuContext& ctx) {
  Channel::Change ch{ctx.a[0], ctx.a[1], 0, 0, 0};
  CpuContext out;
  const SubEnd e = call_subroutine(c, ctx.a[0], ctx.a[7], out);
  if (e == SubEnd::kFaulted) return;
  if (e != SubEnd::kReturned) return end_channel(c, Fault::kBadCall, ctx.a[0]);
  ch.reg = static_cast<int>(out.d[0] & 0xFFFF);
  ch.mask = static_cast<std::uint16_t>(out.d[1]);
  if (ch.reg < 1 || ch.reg > module_map::kProgramRegisters)
    return end_channel(c, Fault::kRegisterRange, ctx.pc);
  ch.last = static_cast<std::uint16_t>(host_.read_register(ch.reg) & ch.mask);
  bool replaced = false;
  for (auto& old : c.changes) {
    if (old.code == ch.code) {
      old = ch;
      replaced = true;
    }
  }
  if (!replaced) c.changes.push_back(ch);
}

// A WAIT (or an event handler that returned): the program's stack level is
// `level`.  A handler that went back to a WAIT of its own instead of
// returning leaves the earlier WAIT for good; its return stub is dropped so
// that the stack does not grow with every event.
void Module::enter_wait(Channel& c, std::uint32_t level) {
  std::uint32_t word = 0;
  while (level + 4 <= stack_top(c.number) && cpu_->read32(level, word) && word == kWaitReturn) level += 4;
  c.wait_level = level;
  c.state = Channel::State::kWaiting;
  std::uint32_t target = 0;
  std::uint16_t time = 0;
  cpu_->read32(c.a5() + kA5ToTarget, target);
  cpu_->read16(c.a5() + kA5ToTime, time);
  c.has_deadline = target != 0;
  c.wake_tick = static_cast<std::uint64_t>(now_ticks()) + time;
  check_events(c);
}

// The first event of a waiting channel calls its handler: received input
// that a pattern matches, then a changed register, then the timeout.
bool Module::check_events(Channel& c) {
  std::uint32_t target = 0;
  bool found = try_patterns(c, target);
  if (c.state != Channel::State::kWaiting) return false;  // a pattern test faulted
  for (auto it = c.changes.begin(); !found && it != c.changes.end(); ++it) {
    const auto v = static_cast<std::uint16_t>(host_.read_register(it->reg) & it->mask);
    if (v != it->last) {
      it->last = v;
      target = it->target;
      found = true;
    }
  }
  if (!found && c.has_deadline && now_ticks() >= c.wake_tick) {
    cpu_->read32(c.a5() + kA5ToTarget, target);
    c.input.clear();  // a message cut short by the timeout is dropped
    found = true;
  }
  if (!found) return false;
  c.has_deadline = false;
  c.context.a[7] = c.wait_level - 4;
  cpu_->write32(c.context.a[7], kWaitReturn);
  c.context.pc = target;
  c.state = Channel::State::kReady;
  return true;
}

bool Module::try_patterns(Channel& c, std::uint32_t& target) {
  while (!c.input.empty() && !c.receives.empty()) {
    bool incomplete = false;
    // Every pattern is tried at the first byte, in the order registered.  A
    // test that runs out of input may still match: the input waits for
    // more.  (The minimum length ONRECV is given is no reason to wait: a
    // pattern whose first characters differ cannot match however much
    // follows.)
    for (const Channel::Receive& r : c.receives) {
      test_.journal.clear();
      test_.input = &c.input;
      test_.cursor = 0;
      test_.pending.clear();
      const std::uint8_t off = 0;
      cpu_->write(c.a5() + kA5TrnsOn, std::span(&off, 1));  // each test starts untranslated
      CpuContext out;
      const SubEnd e = call_subroutine(c, r.test, c.wait_level - 8, out);
      test_.input = nullptr;
      if (e == SubEnd::kFaulted) {
        test_.journal.clear();
        return false;
      }
      if (e == SubEnd::kReturned) {
        for (const auto& [reg, value] : test_.journal) host_.write_register(reg, value);
        test_.journal.clear();
        c.input.erase(c.input.begin(), c.input.begin() + static_cast<long>(test_.cursor));
        target = r.target;
        return true;
      }
      test_.journal.clear();
      if (e == SubEnd::kIncomplete) incomplete = true;
    }
    if (incomplete && c.input.size() < kInputLimit) return false;
    c.input.pop_front();  // matches nothing at its first byte: drop it
  }
  return false;
}

Module::SubEnd Module::call_subroutine(Channel& c, std::uint32_t address, std::uint32_t sp, CpuContext& out) {
  CpuContext ctx = c.context;
  ctx.a[7] = sp - 4;
  if (!cpu_->write32(ctx.a[7], kSubroutineReturn)) {
    end_channel(c, Fault::kGuardPage, address);
    return SubEnd::kFaulted;
  }
  ctx.pc = address;
  run_.in_subroutine = true;
  const Channel::State saved = c.state;
  c.state = Channel::State::kReady;
  const bool ok = run_engine(c, ctx);
  run_.in_subroutine = false;
  if (!ok) return SubEnd::kFaulted;
  c.state = saved;
  out = ctx;
  switch (run_.reason) {
    case kReasonReturned:
      return SubEnd::kReturned;
    case kReasonMismatch:
      return SubEnd::kMismatch;
    case kReasonIncomplete:
      return SubEnd::kIncomplete;
    default:
      c.state = Channel::State::kReady;
      end_channel(c, Fault::kBadCall, ctx.pc);
      return SubEnd::kFaulted;
  }
}

// ---- the debugger ----

void Module::attach_debugger(Debugger* debugger) {
  debug_.debugger = debugger;
  if (debug_.debugger == nullptr) {
    if (debug_.hook != 0) cpu_->remove_hook(debug_.hook);
    debug_.hook = 0;
    return;
  }
  if (debug_.hook != 0) return;
  debug_.hook =
      cpu_->on_call(kProgramBase, kProgramBase + kProgramMapBytes - 1, [this](std::uint32_t address) {
        if (debug_.debugger != nullptr && run_.channel != nullptr && !run_.in_subroutine)
          debug_.debugger->before_instruction(run_.channel->number, address);
      });
}

}  // namespace txl::emu
