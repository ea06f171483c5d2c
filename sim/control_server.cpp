// The control socket's server (how it works: control_server.h).
#include "sim/control_server.h"

#include <chrono>
#include <filesystem>

#include "platform/local_socket.h"
#include "platform/waiter.h"

namespace txl::sim {
namespace {

using control::Request;
using Verb = Request::Verb;

// How long a client may leave a line of ours unread before it is dropped.
constexpr auto kSendLimit = std::chrono::seconds(5);

// Tells a client it cannot attach, and closes it.
void refuse(platform::Socket socket, const std::string& why) {
  const std::string line = "error " + why + "\n";
  platform::socket_send(socket, reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
  platform::socket_close(socket);
}

}  // namespace

ControlServer::ControlServer(FrameLog& log) : log_(log) {}

ControlServer::~ControlServer() { stop(); }

std::string ControlServer::listen(const std::string& path) {
  if (!stop_.valid() || !events_.valid()) return "cannot make the control socket's wake events";
  if (std::string e = platform::local_listen(path, listener_); !e.empty()) return e;
  path_ = path;
  return "";
}

void ControlServer::start(ModuleLink& link) {
  link_ = &link;
  thread_ = std::thread([this] { serve(); });
}

void ControlServer::stop() {
  if (thread_.joinable()) {
    stop_.signal();
    thread_.join();
  }
  if (listener_.valid()) {
    platform::socket_close(listener_);
    listener_ = {};
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
}

void ControlServer::serve() {
  platform::Waiter waiter;
  while (!stop_.is_set()) {
    waiter.clear();
    waiter.add(stop_);
    const std::size_t incoming = waiter.add(listener_, true, false);
    const std::size_t stops = waiter.add(events_);
    const std::size_t client = waiter.add(client_, client_.valid(), false);
    waiter.wait(std::chrono::nanoseconds(-1));
    if (stop_.is_set()) break;
    if (waiter.ready(stops).readable) {
      events_.clear();
      forward_events();
    }
    // The client first: one that has just left makes room for the next.
    const platform::Readiness r = waiter.ready(client);
    if (client_.valid() && (r.readable || r.hangup)) read_client();
    if (waiter.ready(incoming).readable) accept_client();
  }
  if (client_.valid()) end_client();
}

void ControlServer::accept_client() {
  bool same_user = false;
  const platform::Socket s = platform::local_accept(listener_, same_user);
  if (!s.valid()) return;
  if (!same_user) {
    log_.note("control: a client of another user refused");
    refuse(s, "not permitted: txlsim runs as another user");
    return;
  }
  if (client_.valid()) {
    refuse(s, "another debugger is attached to this txlsim");
    return;
  }
  emu::Module* module = link_->module();
  if (module == nullptr) {
    refuse(s, "this txlsim runs no programs");
    return;
  }
  client_ = s;
  input_.clear();
  discarding_ = false;
  module->call([this, module] {
    debugger_ = std::make_unique<emu::Debugger>(*module);
    debugger_->set_event_sink([this] { events_.signal(); });
  });
  log_.note("control: debugger attached");
  if (!send_line(control::kGreeting)) end_client();
}

void ControlServer::read_client() {
  std::uint8_t buffer[4096];
  const long n = platform::socket_recv(client_, buffer, sizeof buffer);
  if (n == -platform::kSocketWouldBlock) return;
  if (n <= 0) {
    end_client();
    return;
  }
  input_.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  std::size_t start = 0;
  for (std::size_t nl; client_.valid() && (nl = input_.find('\n', start)) != std::string::npos;
       start = nl + 1) {
    if (discarding_) {
      discarding_ = false;
      continue;
    }
    handle_line(std::string_view(input_).substr(start, nl - start));
  }
  if (!client_.valid()) return;
  input_.erase(0, start);
  if (input_.size() > control::kMaxLine) {
    input_.clear();
    if (!discarding_ && !send_line("error line longer than " + std::to_string(control::kMaxLine) + " bytes"))
      end_client();
    discarding_ = true;
  }
}

void ControlServer::handle_line(std::string_view line) {
  std::string error;
  const std::optional<Request> request = control::parse_request(line, error);
  if (!request) {
    if (!send_line("error " + error)) end_client();
    return;
  }
  std::string reply;
  if (!link_->module()->call([&] { reply = execute(*request); })) reply = "error txlsim is ending";
  if (!send_line(reply) || request->verb == Verb::kDetach) end_client();
}

std::string ControlServer::execute(const Request& r) {
  emu::Debugger& d = *debugger_;
  switch (r.verb) {
    case Verb::kLines:
      d.set_lines(r.channel, r.lines);
      break;
    case Verb::kBreak:
      d.add_breakpoint(r.channel, r.offset);
      break;
    case Verb::kDelete:
      d.remove_breakpoint(r.channel, r.offset);
      break;
    case Verb::kClear:
      d.clear_breakpoints(r.channel);
      break;
    case Verb::kContinue:
      d.resume(r.channel);
      break;
    case Verb::kStep:
      d.step(r.channel, r.step);
      break;
    case Verb::kUntil:
      d.run_to(r.channel, r.offset);
      break;
    case Verb::kPause:
      d.pause(r.channel);
      break;
    case Verb::kWatch:
      return "ok " + std::to_string(d.add_watch(r.reg, r.value));
    case Verb::kUnwatch:
      return d.remove_watch(r.number) ? "ok" : "error no watch " + std::to_string(r.number);
    case Verb::kRead: {
      std::string values;
      for (int i = 0; i < r.count; ++i) values += " " + std::to_string(d.read_register(r.reg + i));
      return "ok" + values;
    }
    case Verb::kWrite:
      d.write_register(r.reg, *r.value);
      break;
    case Verb::kContext:
      return "ok " + control::format_context(d.context(r.channel));
    case Verb::kStatus:
      return "ok " + control::format_status(d.status(r.channel));
    case Verb::kChain: {
      std::string offsets;
      for (std::uint32_t o : d.call_chain(r.channel)) offsets += " " + std::to_string(o);
      return "ok" + offsets;
    }
    case Verb::kProgram: {
      std::string words;
      for (std::uint16_t w : link_->program_words(r.channel)) words += " " + std::to_string(w);
      return "ok" + words;
    }
    case Verb::kDetach:
      break;
  }
  return "ok";
}

void ControlServer::forward_events() {
  if (!client_.valid()) return;
  std::vector<emu::StopEvent> events;
  link_->module()->call([&] { events = debugger_->take_events(); });
  for (const emu::StopEvent& e : events) {
    if (!send_line(control::format_event(e))) {
      end_client();
      return;
    }
  }
}

bool ControlServer::send_line(const std::string& text) {
  const std::string line = text + "\n";
  const auto deadline = std::chrono::steady_clock::now() + kSendLimit;
  platform::Waiter waiter;
  for (std::size_t sent = 0; sent < line.size();) {
    const long n = platform::socket_send(client_, reinterpret_cast<const std::uint8_t*>(line.data()) + sent,
                                         line.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (n != -platform::kSocketWouldBlock || now >= deadline || stop_.is_set()) return false;
    waiter.clear();
    waiter.add(client_, false, true);
    waiter.add(stop_);
    waiter.wait(deadline - now);
  }
  return true;
}

void ControlServer::end_client() {
  link_->module()->call([this] {
    // Nothing of the session stays: the module runs on as if never attached.
    for (int ch = 1; ch <= emu::kChannels; ++ch) {
      debugger_->clear_breakpoints(ch);
      debugger_->resume(ch);
    }
    std::vector<int> watches;
    for (const auto& w : debugger_->watches()) watches.push_back(w.number);
    for (int w : watches) debugger_->remove_watch(w);
    debugger_.reset();
  });
  events_.clear();
  platform::socket_close(client_);
  client_ = {};
  input_.clear();
  log_.note("control: debugger detached");
}

}  // namespace txl::sim
