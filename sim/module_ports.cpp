#include "sim/module_ports.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "sim/pty_link.h"

namespace txl::sim {
namespace {

using Clock = std::chrono::steady_clock;

platform::LineSettings line_settings(const emu::PortSettings& s) {
  platform::LineSettings l;
  l.baud = s.baud;
  l.data_bits = s.data_bits;
  l.parity = s.parity == 1   ? platform::Parity::kOdd
             : s.parity == 2 ? platform::Parity::kEven
                             : platform::Parity::kNone;
  l.stop_bits = s.stop_bits;
  return l;
}

}  // namespace

bool ProgramPort::owned() const {
  emu::Module* m = link_.module();
  if (m == nullptr) return false;
  const emu::PortState s = m->port_state(port_);
  return s.settings.program_mode || s.network;
}

void ProgramPort::received(std::span<const std::uint8_t> bytes) {
  if (emu::Module* m = link_.module()) m->receive(port_, bytes);
}

void ProgramPort::queue(std::span<const std::uint8_t> bytes) {
  {
    std::lock_guard<std::mutex> g(lock_);
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    // The module hands bytes at the line's speed, so a line that takes
    // them never holds more than a few; a port with no line (no --port, or
    // the TCP front end's port 1) is a line with nothing on it.
    if (out_.size() > emu::kOutputQueueBytes)
      out_.erase(out_.begin(), out_.begin() + static_cast<long>(out_.size() - emu::kOutputQueueBytes));
  }
  wake_.signal();
}

std::size_t ProgramPort::take(std::uint8_t* out, std::size_t max) {
  std::lock_guard<std::mutex> g(lock_);
  std::size_t n = 0;
  while (n < max && !out_.empty()) {
    out[n++] = out_.front();
    out_.pop_front();
  }
  return n;
}

platform::LineSettings ProgramPort::settings() const {
  emu::Module* m = link_.module();
  return line_settings(m != nullptr ? m->port_state(port_).settings : emu::PortSettings{});
}

struct ModulePorts::Line {
  ProgramPort* port = nullptr;
  std::string link_path;
  platform::PseudoTerminal pty;
  platform::SerialHandle keepalive;
  bool quit = false;
  std::mutex lock;
  std::thread thread;
};

ModulePorts::ModulePorts(ModuleLink& link, FrameLog& log) : link_(link), log_(log) {
  for (int p = 1; p <= 4; ++p) {
    ports_[static_cast<std::size_t>(p - 1)] = std::make_unique<ProgramPort>(link, p);
    ProgramPort* port = ports_[static_cast<std::size_t>(p - 1)].get();
    link.set_sink(p, [port](std::span<const std::uint8_t> bytes) { port->queue(bytes); });
  }
}

ModulePorts::~ModulePorts() {
  for (auto& line : lines_) {
    {
      std::lock_guard<std::mutex> g(line->lock);
      line->quit = true;
    }
    line->port->wake().signal();
    if (line->thread.joinable()) line->thread.join();
    std::error_code ec;
    std::filesystem::remove(line->link_path, ec);
    platform::close_serial_handle(line->pty.master);
    platform::close_serial_handle(line->keepalive);
  }
  for (int p = 1; p <= 4; ++p) link_.set_sink(p, nullptr);
}

ProgramPort* ModulePorts::front_end_port() { return port1_own_ ? nullptr : ports_[0].get(); }

std::string ModulePorts::open(const std::vector<std::pair<int, std::string>>& paths) {
  for (const auto& [number, path] : paths) {
    auto line = std::make_unique<Line>();
    line->port = ports_[static_cast<std::size_t>(number - 1)].get();
    if (const int e = platform::open_pseudo_terminal(line->pty, line->keepalive); e != 0)
      return "cannot open a pseudo-terminal: " + std::generic_category().message(e);
    line->link_path = path;
    if (std::string e = make_link(path, line->pty.slave_path); !e.empty()) {
      platform::close_serial_handle(line->pty.master);
      platform::close_serial_handle(line->keepalive);
      return e;
    }
    if (number == 1) port1_own_ = true;
    log_.note("module port " + std::to_string(number) + " on " + line->pty.slave_path);
    Line* raw = line.get();
    lines_.push_back(std::move(line));
    raw->thread = std::thread([this, raw] { serve(*raw); });
  }
  return "";
}

void ModulePorts::serve(Line& line) {
  platform::SerialPort dev;
  dev.handle = line.pty.master;
  dev.pseudo_terminal = true;
  platform::set_precise_timers();
  platform::PacedWriter tx;
  const std::string name = "module port " + std::to_string(line.port->number());
  for (;;) {
    {
      std::lock_guard<std::mutex> g(line.lock);
      if (line.quit) return;
    }
    auto now = Clock::now();
    if (!tx.busy()) {
      const platform::LineSettings s = line.port->settings();
      dev.baud = s.baud;
      dev.bits_per_char = platform::bits_per_char(s);
      const std::size_t n = line.port->take(tx.data(), platform::PacedWriter::kCapacity);
      if (n > 0) tx.start(dev, n, now, now);
    }
    const auto deadline = tx.deadline(now);
    std::chrono::nanoseconds timeout(-1);
    if (deadline != Clock::time_point::max()) timeout = std::max(deadline - now, std::chrono::nanoseconds(0));
    const platform::PortEvents ev = platform::wait_port(dev, line.port->wake(), tx.write_due(now), timeout);
    if (ev.woken) line.port->wake().clear();
    now = Clock::now();
    if (ev.readable) {
      std::uint8_t buf[256];
      const long n = platform::serial_read(dev, buf, sizeof buf);
      if (n > 0) {
        const std::span<const std::uint8_t> bytes(buf, static_cast<std::size_t>(n));
        if (line.port->owned()) {
          log_.bytes(name + " rx", bytes);
          line.port->received(bytes);
        } else {
          log_.bytes(name + " rx (not the program's: dropped)", bytes);
        }
      }
    }
    tx.write(dev, now);
    tx.complete(dev, now);
  }
}

}  // namespace txl::sim
