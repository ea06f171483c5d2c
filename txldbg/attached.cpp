// The attached session: requests and replies on txlsim's control socket.
#include "txldbg/attached.h"

#include <chrono>

#include "platform/local_socket.h"
#include "platform/socket.h"
#include "platform/waiter.h"

namespace txl::txldbg {
namespace {

using sim::control::Request;
using Verb = Request::Verb;

// How long txlsim may take to answer a request before txldbg gives up.
constexpr int kReplyLimitMs = 10000;
// How long one wait for a stop lasts before Ctrl-C is looked at again.
constexpr int kStopWaitMs = 100;

std::string words_differ(const std::vector<std::uint32_t>& loaded, const std::vector<std::uint16_t>& built) {
  std::size_t i = 0;
  while (i < loaded.size() && i < built.size() && loaded[i] == built[i]) ++i;
  if (loaded.size() != built.size())
    return std::to_string(loaded.size()) + " words loaded, " + std::to_string(built.size()) + " built";
  return "word " + std::to_string(i + 1) + " differs";
}

}  // namespace

AttachedSession::~AttachedSession() { detach(); }

bool AttachedSession::open(const SessionOptions& options, std::string& error) {
  if (options.channel < 1 || options.channel > emu::kChannels) {
    error = "bad channel " + std::to_string(options.channel) + " (1..4)";
    return false;
  }
  channel_ = options.channel;
  if (!load_program(options.program, options.lines, program_, error)) return false;
  if (std::string e = platform::local_connect(options.attach, socket_); !e.empty()) {
    error = e;
    return false;
  }
  platform::socket_set_nonblocking(socket_);
  std::string greeting;
  if (!next_line(greeting, kReplyLimitMs)) {
    error = "no answer from txlsim at " + options.attach + (lost_.empty() ? "" : ": " + lost_);
    return false;
  }
  if (greeting != sim::control::kGreeting) {
    error =
        "txlsim at " + options.attach + " refused: " +
        (greeting.rfind("error ", 0) == 0 ? greeting.substr(6) : "it does not speak \"" + greeting + "\"");
    detach();
    return false;
  }
  std::string why;
  const std::optional<std::string> loaded = ask(Verb::kProgram, channel_, &why);
  std::vector<std::uint32_t> words;
  if (!loaded || !sim::control::parse_numbers(*loaded, words)) {
    error =
        "cannot read channel " + std::to_string(channel_) + "'s program: " + (lost_.empty() ? why : lost_);
    return false;
  }
  if (words.empty()) {
    error = "channel " + std::to_string(channel_) + " of that txlsim has no program loaded";
    return false;
  }
  if (!std::equal(words.begin(), words.end(), program_.words.begin(), program_.words.end())) {
    error = "channel " + std::to_string(channel_) + " of that txlsim holds another program than " +
            options.program + " (" + words_differ(words, program_.words) +
            "): load that program, or name the source it was built from";
    return false;
  }
  if (program_.has_lines) {
    Request r;
    r.verb = Verb::kLines;
    r.channel = channel_;
    r.lines = program_.lines.line_starts();
    if (!ask(r, &why)) {
      error = "cannot give txlsim the line table: " + (lost_.empty() ? why : lost_);
      return false;
    }
  }
  return true;
}

void AttachedSession::detach() {
  if (!socket_.valid()) return;
  if (lost_.empty()) ask(Verb::kDetach, 0);
  platform::socket_close(socket_);
  socket_ = {};
  if (lost_.empty()) lost_ = "detached";
}

void AttachedSession::lose(const std::string& why) {
  if (lost_.empty()) lost_ = why;
  platform::socket_close(socket_);
  socket_ = {};
}

bool AttachedSession::send(const std::string& text) {
  if (!socket_.valid()) return false;
  const std::string line = text + "\n";
  platform::Waiter waiter;
  for (std::size_t sent = 0; sent < line.size();) {
    const long n = platform::socket_send(socket_, reinterpret_cast<const std::uint8_t*>(line.data()) + sent,
                                         line.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n == -platform::kSocketWouldBlock) {
      waiter.clear();
      waiter.add(socket_, false, true);
      if (!waiter.wait(std::chrono::milliseconds(kReplyLimitMs))) {
        lose("txlsim takes no requests");
        return false;
      }
    } else {
      lose("txlsim closed the connection");
      return false;
    }
  }
  return true;
}

bool AttachedSession::read_some(int timeout_ms) {
  if (!socket_.valid()) return false;
  platform::Waiter waiter;
  waiter.add(socket_, true, false);
  waiter.wait(std::chrono::milliseconds(timeout_ms));
  std::uint8_t buffer[4096];
  const long n = platform::socket_recv(socket_, buffer, sizeof buffer);
  if (n == -platform::kSocketWouldBlock) return true;
  if (n <= 0) {
    lose("txlsim closed the connection");
    return false;
  }
  input_.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  if (input_.size() > sim::control::kMaxLine && input_.find('\n') == std::string::npos) {
    lose("txlsim sent a line too long");
    return false;
  }
  return true;
}

bool AttachedSession::next_line(std::string& line, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    for (std::size_t nl; (nl = input_.find('\n')) != std::string::npos;) {
      line = input_.substr(0, nl);
      input_.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      emu::StopEvent e;
      if (!sim::control::parse_event(line, e)) return true;
      events_.push_back(e);
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0 || !read_some(static_cast<int>(left))) return false;
  }
}

std::optional<std::string> AttachedSession::ask(const Request& request, std::string* error) {
  if (!send(sim::control::format_request(request))) return std::nullopt;
  std::string line;
  if (!next_line(line, kReplyLimitMs)) {
    lose("txlsim did not answer");
    return std::nullopt;
  }
  if (line == "ok") return std::string();
  if (line.rfind("ok ", 0) == 0) return line.substr(3);
  if (error != nullptr)
    *error = line.rfind("error ", 0) == 0 ? line.substr(6) : "a reply not understood: " + line;
  return std::nullopt;
}

std::optional<std::string> AttachedSession::ask(Verb verb, int channel, std::string* error) {
  return ask({.verb = verb, .channel = channel}, error);
}

std::vector<emu::StopEvent> AttachedSession::run(const std::function<bool()>& interrupted) {
  for (;;) {
    if (!events_.empty()) {
      std::vector<emu::StopEvent> out;
      out.swap(events_);
      return out;
    }
    if (!socket_.valid()) return {};
    if (interrupted && interrupted()) {
      pause(channel_);
      continue;
    }
    std::string line;
    if (next_line(line, kStopWaitMs)) continue;  // a stray reply: nothing waits for it
  }
}

void AttachedSession::add_breakpoint(int channel, std::uint32_t offset) {
  ask({.verb = Verb::kBreak, .channel = channel, .offset = offset});
}

void AttachedSession::remove_breakpoint(int channel, std::uint32_t offset) {
  ask({.verb = Verb::kDelete, .channel = channel, .offset = offset});
}

void AttachedSession::clear_breakpoints(int channel) { ask(Verb::kClear, channel); }

void AttachedSession::resume(int channel) { ask(Verb::kContinue, channel); }

void AttachedSession::step(int channel, emu::Step how) {
  ask({.verb = Verb::kStep, .channel = channel, .step = how});
}

void AttachedSession::run_to(int channel, std::uint32_t offset) {
  ask({.verb = Verb::kUntil, .channel = channel, .offset = offset});
}

void AttachedSession::pause(int channel) { ask(Verb::kPause, channel); }

int AttachedSession::add_watch(int reg, std::optional<std::uint16_t> equals) {
  std::vector<std::uint32_t> n;
  const std::optional<std::string> reply = ask({.verb = Verb::kWatch, .reg = reg, .value = equals});
  return reply && sim::control::parse_numbers(*reply, n) && n.size() == 1 ? static_cast<int>(n[0]) : 0;
}

bool AttachedSession::remove_watch(int number) {
  return ask({.verb = Verb::kUnwatch, .number = number}).has_value();
}

std::uint16_t AttachedSession::read_register(int reg) {
  std::vector<std::uint32_t> v;
  const std::optional<std::string> reply = ask({.verb = Verb::kRead, .reg = reg});
  return reply && sim::control::parse_numbers(*reply, v) && v.size() == 1 ? static_cast<std::uint16_t>(v[0])
                                                                          : 0;
}

void AttachedSession::write_register(int reg, std::uint16_t value) {
  ask({.verb = Verb::kWrite, .reg = reg, .value = value});
}

emu::CpuContext AttachedSession::context(int channel) {
  emu::CpuContext c;
  const std::optional<std::string> reply = ask(Verb::kContext, channel);
  if (!reply || !sim::control::parse_context(*reply, c)) c = {};
  return c;
}

emu::ChannelStatus AttachedSession::status(int channel) {
  emu::ChannelStatus s;
  const std::optional<std::string> reply = ask(Verb::kStatus, channel);
  if (!reply || !sim::control::parse_status(*reply, s)) s = {};
  return s;
}

std::vector<std::uint32_t> AttachedSession::call_chain(int channel) {
  std::vector<std::uint32_t> chain;
  const std::optional<std::string> reply = ask(Verb::kChain, channel);
  if (!reply || !sim::control::parse_numbers(*reply, chain)) chain.clear();
  return chain;
}

}  // namespace txl::txldbg
