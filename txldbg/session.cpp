// The session: the module, its debugger and the run loop.
#include "txldbg/session.h"

#include <chrono>
#include <thread>

namespace txl::txldbg {
namespace {

// Waiting for input from a pseudo-terminal: how long one idle turn sleeps.
constexpr auto kIdleWait = std::chrono::milliseconds(10);

}  // namespace

Session::Session() : store_(sim::ModuleConfig{}), link_(store_, log_) {}

Session::~Session() {
  debugger_.reset();
  ports_.reset();
}

bool Session::open(const SessionOptions& options, std::string& error) {
  if (options.channel < 1 || options.channel > emu::kChannels) {
    error = "bad channel " + std::to_string(options.channel) + " (1..4)";
    return false;
  }
  channel_ = options.channel;
  if (!load_program(options.program, options.lines, program_, error)) return false;
  emu::ModuleOptions mo;
  mo.virtual_time = true;
  mo.link_port = {false, false, false, false};  // every port belongs to the programs
  if (!link_.open(mo, error)) return false;
  ports_ = std::make_unique<sim::ModulePorts>(link_, log_);
  if (!options.ports.empty()) {
    if (std::string e = ports_->open(options.ports); !e.empty()) {
      error = e;
      return false;
    }
    real_input_ = true;
  }
  debugger_ = std::make_unique<emu::Debugger>(*link_.module());
  if (program_.has_lines) debugger_->set_lines(channel_, program_.lines.line_starts());
  sim::load_program(store_, channel_, program_.words, false);
  return true;
}

void Session::start() {
  debugger_->resume(channel_);  // a channel held where it was starts again from its beginning
  sim::load_program(store_, channel_, program_.words, true);
  started_ = true;
}

std::vector<emu::StopEvent> Session::run_tick(bool& idle) {
  const std::uint32_t before = ticks();
  link_.module()->run_for(1);
  std::vector<emu::StopEvent> events = debugger_->take_events();
  idle = events.empty() && ticks() == before;
  return events;
}

std::vector<emu::StopEvent> Session::run(const std::function<bool()>& interrupted) {
  for (;;) {
    bool idle = false;
    std::vector<emu::StopEvent> events = run_tick(idle);
    if (!events.empty()) return events;
    if (interrupted && interrupted()) {
      debugger_->pause(channel_);
      continue;
    }
    if (idle) {
      if (!real_input_) return {};
      std::this_thread::sleep_for(kIdleWait);
    }
  }
}

}  // namespace txl::txldbg
