// The scenario runner.  A TestModule is the emulated module's host: the
// module's 16384 registers with the meaning of the run bits (register 1),
// the status and line registers (2n, 2n + 1) and the CTS bits (8187), each
// channel's program, and a record of every byte each port sent and got.
// The Rig owns a scenario's modules and what sits on their lines (joins,
// responders and Sy/Max devices) and moves time for all of them one tick at
// a time.
#include "txltest/runner.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "common/module_map.h"
#include "common/parse_number.h"
#include "common/state_file.h"
#include "compiler/compiler.h"
#include "compiler/driver.h"
#include "compiler/source.h"
#include "download/object_file.h"
#include "emu/module.h"
#include "txltest/device.h"
#include "txltest/pattern.h"

namespace txl::txltest {
namespace {

namespace fs = std::filesystem;

using module_map::kCtsRegister;
using module_map::kIdentRegister;
using module_map::kIdentValue;
using module_map::kProgramLast;
using module_map::kRunRegister;
constexpr int kRegisters = module_map::kRegisterCount;
constexpr int kProgramFirst = module_map::kLengthRegister;  // the length word; code from 2051
constexpr std::size_t kMaxProgramWords = kProgramLast - kProgramFirst;
constexpr std::size_t kShownBytes = 48;  // of each port's traffic in a report

std::string seconds(std::uint64_t ticks) {
  std::ostringstream s;
  s.setf(std::ios::fixed);
  s.precision(2);
  s << static_cast<double>(ticks) * kTickMs / 1000 << " s";
  return s.str();
}

Bytes tail(const Bytes& b, std::size_t from = 0) {
  from = std::max(from, b.size() > kShownBytes ? b.size() - kShownBytes : 0);
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(std::min(from, b.size())), b.end());
}

struct Port {
  Bytes sent;            // everything the program sent
  Bytes received;        // everything that came in
  std::size_t read = 0;  // how much of `sent` the expectations have taken
};

class TestModule : public emu::ModuleHost {
 public:
  TestModule(std::string name, const RunOptions& options, const std::uint64_t& now)
      : name_(std::move(name)), options_(options), now_(now), regs_(kRegisters + 1, 0) {
    regs_[kIdentRegister] = kIdentValue;
  }
  ~TestModule() override { module_.reset(); }

  bool open(std::string& error) {
    emu::ModuleOptions o;
    o.virtual_time = true;
    o.trace = options_.trace != nullptr;
    o.link_port = {false, false, false, false};
    module_ = emu::Module::create(*this, o, error);
    return module_ != nullptr;
  }
  const std::string& name() const { return name_; }
  emu::Module& module() { return *module_; }
  Port& port(int n) { return ports_[static_cast<std::size_t>(n - 1)]; }
  std::uint16_t reg(int r) const { return regs_[static_cast<std::size_t>(r)]; }
  bool loaded(int channel) const { return !programs_[static_cast<std::size_t>(channel - 1)].words.empty(); }
  /// "FILE:LINE: text" of a LINE value, "" when unknown.
  std::string source(int channel, int line) const {
    const auto* lines = programs_[static_cast<std::size_t>(channel - 1)].lines;
    if (lines == nullptr || line < 1 || static_cast<std::size_t>(line) > lines->size()) return "";
    return (*lines)[static_cast<std::size_t>(line - 1)];
  }
  std::uint16_t line(int channel) const { return reg(2 * channel + 1); }

  void load(int channel, const Runner::Program& program, bool start) {
    store(kRunRegister, static_cast<std::uint16_t>(reg(kRunRegister) & ~(1u << (channel - 1))), false);
    programs_[static_cast<std::size_t>(channel - 1)] = {program.words, &program.lines};
    if (start)
      store(kRunRegister, static_cast<std::uint16_t>(reg(kRunRegister) | 1u << (channel - 1)), false);
  }

  /// A write as a master on a link makes it.
  void master_write(int r, std::uint16_t value) {
    store(r, value, false);
    module_->registers_written();
  }

  void receive(int n, const Bytes& bytes) {
    Bytes& r = port(n).received;
    r.insert(r.end(), bytes.begin(), bytes.end());
    module_->receive(n, bytes);
  }

  // emu::ModuleHost
  std::uint16_t read_register(int r) override { return r >= 1 && r <= kRegisters ? reg(r) : 0; }
  void write_register(int r, std::uint16_t value) override { store(r, value, true); }
  int program_area(int channel, std::vector<std::uint16_t>& words) override {
    words.assign(kProgramLast - kProgramFirst + 1, 0);
    const auto& code = programs_[static_cast<std::size_t>(channel - 1)].words;
    if (code.empty()) return 0;
    words[0] = static_cast<std::uint16_t>(code.size());
    std::copy(code.begin(), code.end(), words.begin() + 1);
    return kProgramFirst + 1;
  }
  std::vector<std::uint16_t> program_words(int channel) override {
    return programs_[static_cast<std::size_t>(channel - 1)].words;
  }
  void channel_ended(int channel) override {
    regs_[kRunRegister] &= static_cast<std::uint16_t>(~(1u << (channel - 1)));
    regs_[static_cast<std::size_t>(2 * channel)] &= 0x7FFF;
  }
  void show_line(int channel, std::uint16_t line) override {
    regs_[static_cast<std::size_t>(2 * channel + 1)] = line;
  }
  void note(const std::string& text) override {
    if (options_.trace) *options_.trace << seconds(now_) << "  " << name_ << ": " << text << "\n";
  }
  void port_send(int n, std::span<const std::uint8_t> bytes) override {
    if (n < 1 || n > 4) return;
    Bytes& s = port(n).sent;
    s.insert(s.end(), bytes.begin(), bytes.end());
  }
  void port_changed(int) override {}

 private:
  struct Loaded {
    std::vector<std::uint16_t> words;
    const std::vector<std::string>* lines = nullptr;  // the Runner's, which outlives the run
  };

  // Register 1's bits start and stop channels; a bit set for a channel
  // without a program starts nothing and stays as written.
  void store(int r, std::uint16_t value, bool from_module) {
    if (r < 1 || r > kRegisters || r == kIdentRegister) return;
    if (r == kCtsRegister && from_module) return;
    const std::uint16_t old = regs_[static_cast<std::size_t>(r)];
    regs_[static_cast<std::size_t>(r)] = value;
    if (r != kRunRegister) return;
    for (int ch = 1; ch <= 4; ++ch) {
      const std::uint16_t bit = static_cast<std::uint16_t>(1u << (ch - 1));
      if ((old & bit) == (value & bit)) continue;
      auto& status = regs_[static_cast<std::size_t>(2 * ch)];
      if ((value & bit) != 0) {
        if (!loaded(ch)) continue;
        status |= 0x8000;
        module_->start_channel(ch);
      } else {
        status &= 0x7FFF;
        module_->stop_channel(ch);
      }
    }
  }

  std::string name_;
  const RunOptions& options_;
  const std::uint64_t& now_;
  std::vector<std::uint16_t> regs_;
  std::array<Loaded, 4> programs_;
  std::array<Port, 4> ports_;
  std::unique_ptr<emu::Module> module_;
};

struct Endpoint {
  TestModule* module;
  int port;
};

struct Join {
  Endpoint a, b;
  std::size_t a_sent = 0, b_sent = 0;  // forwarded so far
};

struct Responder {
  Endpoint at;
  Bytes request, reply;
  std::uint32_t after;
};

// A device hears what its port sent and answers at the port's line speed.
struct DeviceLine {
  Endpoint at;
  std::unique_ptr<SymaxDevice> device;
  std::size_t heard = 0;  // of the port's bytes sent
  double credit = 0;      // characters the line can carry now
};

// A register value with bit 1..16 set or cleared.
std::uint16_t with_bit(std::uint16_t v, int bit, bool on) {
  const auto mask = static_cast<std::uint16_t>(1u << (bit - 1));
  return static_cast<std::uint16_t>(on ? v | mask : v & ~mask);
}

// Characters a port's line carries in one tick at its speed and format.
double characters_per_tick(const emu::PortSettings& p) {
  const unsigned bits = 1 + p.data_bits + (p.parity != 0 ? 1 : 0) + p.stop_bits;
  return static_cast<double>(p.baud) / bits * kTickMs / 1000;
}

struct Delivery {
  std::uint64_t due;
  Endpoint to;
  Bytes bytes;
};

// A step that could not pass: what was wanted and what was there.
struct StepFailed {
  std::string expected, received;
};

class Rig {
 public:
  explicit Rig(const RunOptions& options) : options_(options) {}

  TestModule& module(const std::string& name) {
    for (auto& m : modules_)
      if (m->name() == name) return *m;
    auto m = std::make_unique<TestModule>(name, options_, now_);
    std::string error;
    if (!m->open(error)) throw StepFailed{"a module", "none: " + error};
    modules_.push_back(std::move(m));
    return *modules_.back();
  }
  std::uint64_t now() const { return now_; }
  const std::vector<std::unique_ptr<TestModule>>& modules() const { return modules_; }

  void tick() {
    if (now_ >= options_.limit_ticks)
      throw StepFailed{"the scenario to end within " + seconds(options_.limit_ticks) + " of module time",
                       "it ran on past that limit"};
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->due <= now_) {
        it->to.module->receive(it->to.port, it->bytes);
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& m : modules_) m->module().run_to(now_ + 1);
    ++now_;
    route();
  }

  void join(Endpoint a, Endpoint b) {
    for (const Join& j : joins_)
      for (const Endpoint& e : {j.a, j.b})
        if ((e.module == a.module && e.port == a.port) || (e.module == b.module && e.port == b.port))
          throw StepFailed{"a free port to join", "the port is joined already"};
    joins_.push_back({a, b, a.module->port(a.port).sent.size(), b.module->port(b.port).sent.size()});
  }
  SymaxDevice& attach(Endpoint at, const DeviceOptions& options) {
    devices_.push_back({at, std::make_unique<SymaxDevice>(options), at.module->port(at.port).sent.size(), 0});
    return *devices_.back().device;
  }
  SymaxDevice& device(TestModule* m, int port) {
    for (DeviceLine& d : devices_)
      if (d.at.module == m && d.at.port == port) return *d.device;
    throw StepFailed{"a device on port " + std::to_string(port), "none"};  // the reader rules this out
  }
  void respond(Responder r) {
    cursors_.try_emplace(key(r.at), r.at.module->port(r.at.port).sent.size());
    responders_.push_back(std::move(r));
  }

 private:
  static std::pair<TestModule*, int> key(const Endpoint& e) { return {e.module, e.port}; }

  // Bytes a port sent reach the port joined to it at the next tick, and a
  // request a responder knows gets its reply `after` later.
  void route() {
    for (Join& j : joins_) {
      forward(j.a, j.b, j.a_sent);
      forward(j.b, j.a, j.b_sent);
    }
    for (DeviceLine& d : devices_) {
      const Bytes& sent = d.at.module->port(d.at.port).sent;
      d.device->hear(std::span<const std::uint8_t>(sent).subspan(d.heard));
      d.heard = sent.size();
      d.credit += characters_per_tick(d.at.module->module().port_state(d.at.port).settings);
      const auto room = static_cast<std::size_t>(d.credit);
      Bytes out = d.device->speak(room);
      // An idle line saves no time up for later.
      d.credit = out.size() < room ? 0 : d.credit - static_cast<double>(room);
      if (!out.empty()) pending_.push_back({now_, d.at, std::move(out)});
    }
    for (auto& [at, cursor] : cursors_) {
      const Bytes& sent = at.first->port(at.second).sent;
      for (bool found = true; found;) {
        found = false;
        auto best = sent.end();
        const Responder* which = nullptr;
        for (const Responder& r : responders_) {
          if (r.at.module != at.first || r.at.port != at.second) continue;
          auto hit = std::search(sent.begin() + static_cast<std::ptrdiff_t>(cursor), sent.end(),
                                 r.request.begin(), r.request.end());
          if (hit < best) best = hit, which = &r;
        }
        if (which == nullptr) break;
        cursor = static_cast<std::size_t>(best - sent.begin()) + which->request.size();
        pending_.push_back({now_ + which->after, which->at, which->reply});
        found = true;
      }
    }
  }
  void forward(const Endpoint& from, const Endpoint& to, std::size_t& done) {
    const Bytes& sent = from.module->port(from.port).sent;
    if (done == sent.size()) return;
    pending_.push_back({now_, to, Bytes(sent.begin() + static_cast<std::ptrdiff_t>(done), sent.end())});
    done = sent.size();
  }

  const RunOptions& options_;
  std::uint64_t now_ = 0;
  std::vector<std::unique_ptr<TestModule>> modules_;
  std::vector<Join> joins_;
  std::vector<Responder> responders_;
  std::vector<DeviceLine> devices_;
  std::map<std::pair<TestModule*, int>, std::size_t> cursors_;  // per responding port: scanned so far
  std::vector<Delivery> pending_;
};

std::string state_text(TestModule& m, int ch) {
  if (!m.loaded(ch)) return "no program";
  const int fault = m.reg(emu::fault_register(ch));
  std::string s;
  switch (m.module().channel_activity(ch)) {
    case emu::Module::Activity::kStopped:
      if (fault != 0)
        return "faulted " + std::to_string(fault) + " (" + emu::fault_text(static_cast<emu::Fault>(fault)) +
               ") at line " + std::to_string(m.reg(emu::fault_register(ch) + 1));
      s = "halted";
      break;
    case emu::Module::Activity::kRunning:
      s = "running";
      break;
    case emu::Module::Activity::kWaiting:
      s = "waiting";
      break;
    case emu::Module::Activity::kDelaying:
      s = "delaying";
      break;
    case emu::Module::Activity::kTransfer:
      s = "running (in a network transfer)";
      break;
    case emu::Module::Activity::kOutputWait:
      s = "running (waiting for its port's output queue)";
      break;
  }
  return s + " at line " + std::to_string(m.line(ch));
}

std::string context(const Rig& rig) {
  std::string s;
  for (const auto& m : rig.modules()) {
    const std::string who = rig.modules().size() > 1 ? "module " + m->name() + " " : "";
    for (int ch = 1; ch <= 4; ++ch) {
      if (!m->loaded(ch)) continue;
      const std::string state = state_text(*m, ch);
      s += "  " + who + "channel " + std::to_string(ch) + ": " + state + "\n";
      const bool faulted = state.starts_with("faulted");
      const std::string text = m->source(ch, faulted ? m->reg(emu::fault_register(ch) + 1) : m->line(ch));
      if (!text.empty()) s += "    " + text + "\n";
    }
    for (int p = 1; p <= 4; ++p) {
      Port& port = m->port(p);
      if (port.sent.empty() && port.received.empty()) continue;
      s += "  " + who + "port " + std::to_string(p) + " last sent: " + describe(tail(port.sent)) + "\n";
      s += "  " + who + "port " + std::to_string(p) + " last received: " + describe(tail(port.received)) +
           "\n";
    }
  }
  return s;
}

enum class Check { kPass, kWait, kFail };

// The compiler reads INCLUDE files from the current folder, as `compile`
// run in the source's folder does: a run is made there and goes back.
class InFolder {
 public:
  explicit InFolder(const fs::path& dir) : old_(fs::current_path(ec_)) { fs::current_path(dir, ec_); }
  ~InFolder() { fs::current_path(old_, ec_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::error_code ec_;
  fs::path old_;
};

class ScenarioRun {
 public:
  ScenarioRun(const RunOptions& options, const std::function<const Runner::Program*(const Step&)>& program)
      : rig_(options), program_(program) {}

  Outcome run(const Scenario& sc) {
    Outcome o;
    const Step* at = nullptr;
    try {
      current_ = &rig_.module("A");
      for (const Step& step : sc.steps) {
        at = &step;
        run_step(step);
      }
      o.passed = true;
    } catch (const StepFailed& f) {
      o.step_line = at != nullptr ? at->line : sc.line;
      o.step = at != nullptr ? at->text : "";
      o.failure = "  expected: " + f.expected + "\n  received: " + f.received + "\n" + context(rig_);
    }
    o.ticks = static_cast<std::uint32_t>(rig_.now());
    return o;
  }

 private:
  // Checks `check` now and after each tick until it passes, fails, or
  // `ticks` have passed.
  template <class F>
  void until(std::uint32_t ticks, F check) {
    const std::uint64_t end = rig_.now() + ticks;
    for (;;) {
      if (check() != Check::kWait) return;
      if (rig_.now() >= end) {
        timed_out_ = true;
        check();
        timed_out_ = false;
        return;
      }
      rig_.tick();
    }
  }

  void run_step(const Step& s) {
    TestModule& m = *current_;
    switch (s.kind) {
      case StepKind::kModule:
        current_ = &rig_.module(s.module);
        return;
      case StepKind::kLoad: {
        const Runner::Program* p = program_(s);
        if (!p->error.empty()) throw StepFailed{"a program to load", p->error};
        m.load(s.number, *p, s.start);
        break;
      }
      case StepKind::kSet:
        if (s.device != 0) {
          SymaxDevice& d = rig_.device(&m, s.device);
          if (s.bit != 0) {
            d.set(s.reg, with_bit(d.reg(s.reg), s.bit, s.values[0] != 0));
          } else {
            for (std::size_t i = 0; i < s.values.size(); ++i) d.set(s.reg + static_cast<int>(i), s.values[i]);
          }
        } else if (s.bit != 0) {
          m.master_write(s.reg, with_bit(m.reg(s.reg), s.bit, s.values[0] != 0));
        } else {
          for (std::size_t i = 0; i < s.values.size(); ++i)
            m.master_write(s.reg + static_cast<int>(i), s.values[i]);
        }
        break;
      case StepKind::kState:
        load_state(m, s.path);
        break;
      case StepKind::kSend:
        if (s.ticks == 0) {
          m.receive(s.number, s.bytes);
        } else {
          for (std::size_t i = 0; i < s.bytes.size(); ++i) {
            if (i > 0)
              for (std::uint32_t t = 0; t < s.ticks; ++t) rig_.tick();
            m.receive(s.number, Bytes{s.bytes[i]});
          }
        }
        break;
      case StepKind::kCts: {
        const auto bit = static_cast<std::uint16_t>(1u << (s.number - 1));
        m.master_write(kCtsRegister, static_cast<std::uint16_t>(s.on ? m.reg(kCtsRegister) | bit
                                                                     : m.reg(kCtsRegister) & ~bit));
        break;
      }
      case StepKind::kResponder:
        rig_.respond({{&m, s.number}, s.bytes, s.reply, s.ticks});
        break;
      case StepKind::kDevice:
        if (s.device_action == DeviceAction::kAttach) {
          rig_.attach({&m, s.number}, {s.drop, s.crc});
        } else if (s.device_action == DeviceAction::kAnswer) {
          rig_.device(&m, s.number).answer();
        } else if (s.device_action == DeviceAction::kSilent) {
          rig_.device(&m, s.number).silent();
        } else {
          rig_.device(&m, s.number).refuse(static_cast<std::uint8_t>(s.code));
        }
        break;
      case StepKind::kJoin:
        rig_.join({&m, s.number}, {s.peer_module.empty() ? &m : &rig_.module(s.peer_module), s.peer_port});
        break;
      case StepKind::kWait:
        for (std::uint32_t t = 0; t < s.ticks; ++t) rig_.tick();
        return;
      case StepKind::kExpectBytes:
        until(s.ticks, [&] { return expect_bytes(m.port(s.number), s.bytes); });
        return;
      case StepKind::kExpectMatch: {
        const Pattern pattern(s.pattern);
        until(s.ticks, [&] { return expect_match(m.port(s.number), pattern, s.pattern); });
        return;
      }
      case StepKind::kExpectNothing:
        until(s.ticks, [&] {
          Port& p = m.port(s.number);
          if (p.read < p.sent.size())
            throw StepFailed{"nothing on port " + std::to_string(s.number) + " for " + seconds(s.ticks),
                             describe(tail(p.sent, p.read)) + " at " + seconds(rig_.now())};
          return timed_out_ ? Check::kPass : Check::kWait;
        });
        return;
      case StepKind::kExpectRegister:
        if (s.device != 0) {
          SymaxDevice& d = rig_.device(&m, s.device);
          until(s.ticks,
                [&] { return expect_register(d.reg(s.reg), s, "device " + std::to_string(s.device) + " "); });
        } else {
          until(s.ticks, [&] { return expect_register(m.reg(s.reg), s, ""); });
        }
        return;
      case StepKind::kExpectChannel:
        until(s.ticks, [&] { return expect_channel(m, s); });
        return;
    }
  }

  Check expect_bytes(Port& p, const Bytes& want) {
    const Bytes unread(p.sent.begin() + static_cast<std::ptrdiff_t>(p.read), p.sent.end());
    const std::size_t n = std::min(unread.size(), want.size());
    const bool agrees =
        std::equal(unread.begin(), unread.begin() + static_cast<std::ptrdiff_t>(n), want.begin());
    if (agrees && unread.size() >= want.size()) {
      p.read += want.size();
      return Check::kPass;
    }
    if (agrees && !timed_out_) return Check::kWait;
    Bytes shown(unread.begin(),
                unread.begin() + static_cast<std::ptrdiff_t>(std::min(unread.size(), want.size() + 16)));
    throw StepFailed{describe(want), describe(shown) + (agrees ? " by " : " at ") + seconds(rig_.now())};
  }

  Check expect_match(Port& p, const Pattern& re, const std::string& pattern) {
    const std::string unread(p.sent.begin() + static_cast<std::ptrdiff_t>(p.read), p.sent.end());
    if (const long n = re.match_at_start(unread); n >= 0) {
      p.read += static_cast<std::size_t>(n);
      return Check::kPass;
    }
    if (!timed_out_) return Check::kWait;
    throw StepFailed{"bytes matching " + pattern,
                     describe(Bytes(unread.begin(), unread.end())) + " by " + seconds(rig_.now())};
  }

  Check expect_register(std::uint16_t v, const Step& s, const std::string& whose) {
    const std::uint16_t got = s.bit != 0 ? static_cast<std::uint16_t>(v >> (s.bit - 1) & 1) : v;
    if (got == s.values[0]) return Check::kPass;
    if (!timed_out_) return Check::kWait;
    const std::string name =
        whose + "R" + std::to_string(s.reg) + (s.bit != 0 ? "." + std::to_string(s.bit) : "");
    throw StepFailed{
        name + " = " + std::to_string(s.values[0]),
        name + " = " + std::to_string(got) +
            (s.bit != 0 ? "" : " (" + std::to_string(static_cast<std::int16_t>(got)) + " signed)") + " at " +
            seconds(rig_.now())};
  }

  Check expect_channel(TestModule& m, const Step& s) {
    const int ch = s.number;
    const auto activity = m.module().channel_activity(ch);
    const int fault = m.reg(emu::fault_register(ch));
    bool state = false;
    int line = m.line(ch);
    switch (s.state) {
      case ChannelState::kRunning:
        state = activity != emu::Module::Activity::kStopped;
        break;
      case ChannelState::kWaiting:
        state = activity == emu::Module::Activity::kWaiting;
        break;
      case ChannelState::kDelaying:
        state = activity == emu::Module::Activity::kDelaying;
        break;
      case ChannelState::kHalted:
        state = activity == emu::Module::Activity::kStopped && fault == 0;
        break;
      case ChannelState::kFaulted:
        state =
            activity == emu::Module::Activity::kStopped && fault != 0 && (s.fault < 0 || s.fault == fault);
        line = m.reg(emu::fault_register(ch) + 1);
        break;
    }
    if (m.loaded(ch) && state && (s.at_line < 0 || s.at_line == line)) return Check::kPass;
    if (!timed_out_) return Check::kWait;
    std::string want = "channel " + std::to_string(ch) + " " + channel_state_name(s.state);
    if (s.fault >= 0) want += " " + std::to_string(s.fault);
    if (s.at_line >= 0) want += " at line " + std::to_string(s.at_line);
    throw StepFailed{
        want, "channel " + std::to_string(ch) + " " + state_text(m, ch) + " at " + seconds(rig_.now())};
  }

  // A state file (common/state_file.h), written as a master would.
  void load_state(TestModule& m, const std::string& path) {
    std::vector<std::pair<int, std::uint16_t>> presets;
    if (const std::string e = read_state_file(path, presets); !e.empty())
      throw StepFailed{"a state file that reads", e};
    for (const auto& [reg, value] : presets) m.master_write(reg, value);
  }

  Rig rig_;
  const std::function<const Runner::Program*(const Step&)>& program_;
  TestModule* current_ = nullptr;
  bool timed_out_ = false;
};

}  // namespace

bool read_object_file(const std::string& path, std::vector<std::uint16_t>& words, std::string& error) {
  std::FILE* f = download::open_binary_file(path);
  if (f == nullptr) {
    error = "cannot read " + path;
    return false;
  }
  const bool object = download::is_compiled_object(f);
  download::ObjectFile file(f);
  if (!object) {
    error = path + " is no compiled object (its check word does not agree)";
    return false;
  }
  words.clear();
  std::uint16_t block[256];
  while (std::size_t n = file.read_words(block, 256)) words.insert(words.end(), block, block + n);
  if (words.size() > kMaxProgramWords) {
    error = path + " is too long for a channel";
    return false;
  }
  return true;
}

bool compile_program(const std::string& path, const std::vector<std::string>& switches,
                     std::vector<std::uint16_t>& words, std::string& messages) {
  std::error_code ec;
  const fs::path source = fs::absolute(path, ec);
  if (ec || !fs::is_regular_file(source, ec)) {
    messages = "cannot read " + path;
    return false;
  }
  std::random_device random;
  fs::path dir;
  for (int i = 0; i < 100 && dir.empty(); ++i) {
    fs::path d = fs::temp_directory_path(ec) / ("txltest-" + std::to_string(random()));
    if (!ec && fs::create_directory(d, ec)) dir = d;
  }
  if (dir.empty()) {
    messages = "cannot make a temporary folder";
    return false;
  }
  // The object and the dump (the scratch file, kept under the dump's name)
  // go into the temporary folder: nothing is written beside the source, so
  // a folder of sources may be one the user cannot write, and nobody else
  // there sees a file come and go.
  std::vector<std::string> args = switches;
  args.push_back("-o" + (dir / "prog.txc").string());
  args.push_back("-x" + (dir / "prog.dmp").string());
  args.push_back(source.filename().string());
  std::istringstream in;
  std::ostringstream out, diagnostics;
  int status = 1;
  {
    InFolder there(source.parent_path());
    status = compiler::compile_main(args, in, out, diagnostics);
  }
  bool ok = status == 0;
  if (ok) ok = read_object_file((dir / "prog.txc").string(), words, messages);
  if (status != 0) messages = "compile " + path + " failed:\n" + out.str();
  fs::remove_all(dir, ec);
  return ok;
}

std::vector<std::string> source_lines(const std::string& path) {
  std::ostringstream quiet;
  compiler::Compiler c(quiet);
  std::vector<std::string> lines;
  std::error_code ec;
  const fs::path source = fs::absolute(path, ec);
  InFolder there(source.parent_path());
  try {
    std::string opened;
    std::FILE* f = compiler::open_text_file(c, source.filename().string(), opened, "Source file");
    if (f == nullptr) return lines;
    compiler::read_source(c, f, opened);
    std::fclose(f);
  } catch (...) {
    return lines;  // the compile that came first has reported it
  }
  std::istringstream text(c.cased_text);
  std::size_t piece = 0;
  std::string line;
  for (int n = 1; std::getline(text, line); ++n) {
    while (piece + 1 < c.text_pieces.size() && c.text_pieces[piece + 1].combined_line <= n) ++piece;
    std::string where = "?";
    if (piece < c.text_pieces.size()) {
      const compiler::TextPiece& t = c.text_pieces[piece];
      where = fs::path(c.source_files[static_cast<std::size_t>(t.file)].name).filename().string() + ":" +
              std::to_string(t.line + n - t.combined_line);
    }
    const auto start = line.find_first_not_of(" \t\r");
    lines.push_back(where + ": " + (start == std::string::npos ? "" : line.substr(start)));
  }
  return lines;
}

Runner::Runner(RunOptions options) : options_(options) {}
Runner::~Runner() = default;

const Runner::Program& Runner::program(const std::string& path, const std::vector<std::string>& switches) {
  std::string key = path;
  for (const std::string& s : switches) key += '\n' + s;
  auto [it, fresh] = programs_.try_emplace(key);
  if (!fresh) return it->second;
  Program& p = it->second;
  const std::string ext = fs::path(path).extension().string();
  if (ext == ".txl" || ext == ".TXL") {
    if (compile_program(path, switches, p.words, p.error)) p.lines = source_lines(path);
  } else if (!switches.empty()) {
    p.error = "switches are for a source file, not the object " + path;
  } else {
    read_object_file(path, p.words, p.error);
  }
  if (!p.error.empty()) p.words.clear();
  return p;
}

Outcome Runner::run(const Scenario& scenario) {
  const std::function<const Program*(const Step&)> lookup = [this](const Step& s) {
    return &program(s.path, s.switches);
  };
  ScenarioRun run(options_, lookup);
  return run.run(scenario);
}

}  // namespace txl::txltest
