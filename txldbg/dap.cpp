// The DAP server: the reader thread, the request handlers, the events.
#include "txldbg/dap.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "common/parse_number.h"
#include "txldbg/dap_wire.h"
#include "txldbg/json.h"
#include "txldbg/session.h"

namespace txl::txldbg {
namespace {

constexpr int kRegistersReference = 1;
constexpr int kProgramRegisters = 2048;  // R[1]..R[2048], what programs address
constexpr int kFramesPerChannel = 1000;  // frame id = channel * this + depth
// Module ports on pseudo-terminals: how long an idle turn waits for a request.
constexpr auto kIdleWait = std::chrono::milliseconds(10);

// What the reader thread hands over: requests in order, then the end.
struct Inbox {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<std::string> bodies;
  bool ended = false;
  std::string error;  // why reading stopped, when it was no plain end
};

void read_messages(std::istream& in, const std::shared_ptr<Inbox>& inbox) {
  for (;;) {
    std::string body, error;
    const WireRead r = read_dap_message(in, body, error);
    std::lock_guard<std::mutex> g(inbox->lock);
    if (r != WireRead::kMessage) {
      inbox->ended = true;
      inbox->error = error;
      inbox->ready.notify_all();
      return;
    }
    inbox->bodies.push_back(std::move(body));
    inbox->ready.notify_all();
  }
}

// "R[10]": the register, or 0.
int register_name(const std::string& name) {
  if (name.size() < 4 || (name[0] != 'R' && name[0] != 'r') || name[1] != '[' || name.back() != ']') return 0;
  long n = 0;
  const std::string digits = name.substr(2, name.size() - 3);
  if (digits.empty() || !parse_long(digits.c_str(), 1, kProgramRegisters, n)) return 0;
  return static_cast<int>(n);
}

class Server {
 public:
  explicit Server(std::ostream& out) : out_(out) {}
  int run(std::istream& in);

 private:
  void send(Json message);
  void respond(const Json& request, Json body = Json::object());
  void fail(const Json& request, const std::string& message);
  void event(const std::string& name, Json body = Json::object());
  void output(const std::string& text, const char* category = "console");
  void handle(const std::string& body);
  void dispatch(const std::string& command, const Json& request, const Json& args);
  bool need_session(const Json& request);
  int thread_of(const Json& request, const Json& args);

  void launch(const Json& request, const Json& args);
  void set_breakpoints(const Json& request, const Json& args);
  void configuration_done(const Json& request);
  void stack_trace(const Json& request, const Json& args);
  void variables(const Json& request, const Json& args);
  void set_variable(const Json& request, const Json& args);
  void evaluate(const Json& request, const Json& args);
  void report(const emu::StopEvent& e);
  void apply_breakpoints();
  std::string path_of(int file) const;

  std::ostream& out_;
  long seq_ = 1;
  std::unique_ptr<Session> session_;
  bool configured_ = false;
  bool stop_on_entry_ = false;
  bool terminated_ = false;
  bool idle_ = true;  // nothing can happen until a request changes something
  bool idle_told_ = false;
  bool done_ = false;
  std::map<std::string, std::vector<std::uint32_t>> breakpoints_;  // by source path
};

void Server::send(Json message) {
  message["seq"] = seq_++;
  write_dap_message(out_, message.dump());
}

void Server::respond(const Json& request, Json body) {
  send({{"type", "response"},
        {"request_seq", request.value("seq", 0)},
        {"success", true},
        {"command", request.value("command", "")},
        {"body", std::move(body)}});
}

void Server::fail(const Json& request, const std::string& message) {
  send({{"type", "response"},
        {"request_seq", request.is_object() && request.contains("seq") && request["seq"].is_number_integer()
                            ? request["seq"].get<long>()
                            : 0},
        {"success", false},
        {"command", request.is_object() && request.contains("command") && request["command"].is_string()
                        ? request["command"].get<std::string>()
                        : std::string()},
        {"message", message},
        {"body", {{"error", {{"id", 1}, {"format", message}}}}}});
}

void Server::event(const std::string& name, Json body) {
  send({{"type", "event"}, {"event", name}, {"body", std::move(body)}});
}

void Server::output(const std::string& text, const char* category) {
  event("output", {{"category", category}, {"output", text}});
}

int Server::run(std::istream& in) {
  auto inbox = std::make_shared<Inbox>();
  std::thread reader([&in, inbox] { read_messages(in, inbox); });
  while (!done_) {
    std::string body;
    bool have = false;
    bool ended = false;
    {
      std::unique_lock<std::mutex> lock(inbox->lock);
      const bool may_run = session_ && configured_ && !terminated_ && !idle_;
      if (!may_run) {
        const auto some = [&] { return !inbox->bodies.empty() || inbox->ended; };
        if (session_ && session_->has_ports() && configured_ && !terminated_) {
          // Input may come from a port: look again after a short wait.
          if (!inbox->ready.wait_for(lock, kIdleWait, some)) idle_ = false;
        } else {
          inbox->ready.wait(lock, some);
        }
      }
      if (!inbox->bodies.empty()) {
        body = std::move(inbox->bodies.front());
        inbox->bodies.pop_front();
        have = true;
      } else {
        ended = inbox->ended;
      }
    }
    if (have) {
      handle(body);
      idle_ = false;
      continue;
    }
    if (ended) {
      if (!inbox->error.empty()) output("txldbg: " + inbox->error + "\n", "stderr");
      break;
    }
    if (!session_ || !configured_ || terminated_ || idle_) continue;
    bool idle = false;
    for (const emu::StopEvent& e : session_->run_tick(idle)) {
      report(e);
      idle_told_ = false;
    }
    if (idle) {
      idle_ = true;
      using State = emu::ChannelStatus::State;
      const emu::ChannelStatus s = session_->debugger().status(session_->channel());
      if (!idle_told_ && s.state != State::kHeld && s.state != State::kHalted && s.state != State::kFaulted) {
        output("Channel " + std::to_string(session_->channel()) + ": " + emu::status_text(s) + ".\n");
        idle_told_ = true;
      }
    }
  }
  // The reader may be blocked on input that never ends; it owns what it
  // needs (the inbox) and `in` lives as long as the process.
  bool ended = false;
  {
    std::lock_guard<std::mutex> g(inbox->lock);
    ended = inbox->ended;
  }
  if (ended) {
    reader.join();
  } else {
    reader.detach();
  }
  return 0;
}

void Server::handle(const std::string& body) {
  const std::optional<Json> parsed = parse_json(body);
  if (!parsed || !parsed->is_object()) {
    output("txldbg: a message that is no JSON object was ignored\n", "stderr");
    return;
  }
  const Json& request = *parsed;
  if (!request.contains("type") || request["type"] != "request" || !request.contains("command") ||
      !request["command"].is_string()) {
    output("txldbg: a message that is no request was ignored\n", "stderr");
    return;
  }
  const Json args = request.contains("arguments") && request["arguments"].is_object() ? request["arguments"]
                                                                                      : Json::object();
  try {
    dispatch(request["command"].get<std::string>(), request, args);
  } catch (const Json::exception& e) {
    fail(request, std::string("bad arguments: ") + e.what());
  }
}

bool Server::need_session(const Json& request) {
  if (session_) return true;
  fail(request, "no program launched");
  return false;
}

int Server::thread_of(const Json& request, const Json& args) {
  const int t = args.value("threadId", 0);
  if (t >= 1 && t <= emu::kChannels) return t;
  fail(request, "no thread " + std::to_string(t) + " (the channels are threads 1..4)");
  return 0;
}

void Server::dispatch(const std::string& command, const Json& request, const Json& args) {
  if (command == "initialize") {
    respond(request, {{"supportsConfigurationDoneRequest", true},
                      {"supportsSetVariable", true},
                      {"supportsEvaluateForHovers", true},
                      {"supportsSteppingGranularity", false}});
  } else if (command == "launch") {
    launch(request, args);
  } else if (command == "setBreakpoints") {
    if (need_session(request)) set_breakpoints(request, args);
  } else if (command == "setExceptionBreakpoints") {
    respond(request);
  } else if (command == "configurationDone") {
    if (need_session(request)) configuration_done(request);
  } else if (command == "threads") {
    Json threads = Json::array();
    for (int ch = 1; ch <= emu::kChannels; ++ch)
      threads.push_back({{"id", ch}, {"name", "Channel " + std::to_string(ch)}});
    respond(request, {{"threads", threads}});
  } else if (command == "stackTrace") {
    if (need_session(request)) stack_trace(request, args);
  } else if (command == "scopes") {
    respond(request, {{"scopes",
                       {{{"name", "Registers"},
                         {"presentationHint", "registers"},
                         {"variablesReference", kRegistersReference},
                         {"indexedVariables", kProgramRegisters},
                         {"expensive", false}}}}});
  } else if (command == "variables") {
    if (need_session(request)) variables(request, args);
  } else if (command == "setVariable") {
    if (need_session(request)) set_variable(request, args);
  } else if (command == "evaluate") {
    if (need_session(request)) evaluate(request, args);
  } else if (command == "continue" || command == "next" || command == "stepIn" || command == "stepOut" ||
             command == "pause") {
    if (!need_session(request)) return;
    const int ch = thread_of(request, args);
    if (ch == 0) return;
    emu::Debugger& d = session_->debugger();
    if (command == "continue") {
      d.resume(ch);
      respond(request, {{"allThreadsContinued", false}});
      return;
    }
    if (command == "pause") {
      d.pause(ch);
    } else {
      d.step(ch, command == "next"     ? emu::Step::kOver
                 : command == "stepIn" ? emu::Step::kInto
                                       : emu::Step::kOut);
    }
    respond(request);
  } else if (command == "disconnect" || command == "terminate") {
    respond(request);
    done_ = command == "disconnect";
    if (!done_ && !terminated_) {
      terminated_ = true;
      event("terminated");
    }
  } else {
    fail(request, "unknown request \"" + command + "\"");
  }
}

void Server::launch(const Json& request, const Json& args) {
  if (session_) {
    fail(request, "a program is already launched");
    return;
  }
  SessionOptions o;
  o.program = args.value("program", "");
  o.lines = args.value("lines", "");
  o.channel = args.value("channel", 1);
  stop_on_entry_ = args.value("stopOnEntry", false);
  if (o.program.empty()) {
    fail(request, "launch needs \"program\": a .txl or .txc file");
    return;
  }
  auto s = std::make_unique<Session>();
  std::string error;
  if (!s->open(o, error)) {
    fail(request, error);
    return;
  }
  session_ = std::move(s);
  respond(request);
  event("initialized");
}

std::string Server::path_of(int file) const {
  const Program& p = session_->program();
  const std::filesystem::path name = p.lines.files[static_cast<std::size_t>(file)];
  return name.is_absolute() ? name.string()
                            : (std::filesystem::path(p.folder) / name).lexically_normal().string();
}

void Server::set_breakpoints(const Json& request, const Json& args) {
  const Json source = args.value("source", Json::object());
  const std::string path = source.value("path", source.value("name", ""));
  std::vector<int> lines;
  if (args.contains("breakpoints"))
    for (const Json& b : args["breakpoints"]) lines.push_back(b.at("line").get<int>());
  else if (args.contains("lines"))
    for (const Json& l : args["lines"]) lines.push_back(l.get<int>());
  const Program& p = session_->program();
  std::vector<std::uint32_t>& offsets = breakpoints_[path];
  offsets.clear();
  Json out = Json::array();
  for (int line : lines) {
    int moved = 0;
    const std::vector<std::uint32_t> found =
        p.has_lines ? p.lines.offsets_of(path, line, &moved) : std::vector<std::uint32_t>{};
    if (found.empty()) {
      out.push_back({{"verified", false},
                     {"line", line},
                     {"message", p.has_lines ? "no code at or after this line" : "no line table"}});
      continue;
    }
    offsets.insert(offsets.end(), found.begin(), found.end());
    out.push_back({{"verified", true}, {"line", moved}, {"source", source}});
  }
  apply_breakpoints();
  respond(request, {{"breakpoints", out}});
}

void Server::apply_breakpoints() {
  emu::Debugger& d = session_->debugger();
  d.clear_breakpoints(session_->channel());
  for (const auto& [path, offsets] : breakpoints_)
    for (auto o : offsets) d.add_breakpoint(session_->channel(), o);
}

void Server::configuration_done(const Json& request) {
  respond(request);
  if (configured_) return;
  configured_ = true;
  session_->start();
  if (stop_on_entry_) session_->debugger().run_to(session_->channel(), 0);
}

void Server::stack_trace(const Json& request, const Json& args) {
  const int ch = thread_of(request, args);
  if (ch == 0) return;
  const std::vector<std::uint32_t> chain = session_->debugger().call_chain(ch);
  const Program& p = session_->program();
  Json frames = Json::array();
  for (std::size_t i = 0; i < chain.size(); ++i) {
    Json f = {{"id", ch * kFramesPerChannel + static_cast<int>(i)},
              {"name", i == 0 ? "Channel " + std::to_string(ch) : std::string("GOSUB")},
              {"line", 0},
              {"column", 0}};
    const LineRecord* r = ch == session_->channel() && p.has_lines ? p.lines.record_at(chain[i]) : nullptr;
    if (r != nullptr) {
      const std::string path = path_of(r->file);
      f["source"] = {{"name", std::filesystem::path(path).filename().string()}, {"path", path}};
      f["line"] = r->file_line;
      f["column"] = 1;
    }
    frames.push_back(f);
  }
  respond(request, {{"stackFrames", frames}, {"totalFrames", frames.size()}});
}

void Server::variables(const Json& request, const Json& args) {
  Json out = Json::array();
  if (args.value("variablesReference", 0) == kRegistersReference &&
      args.value("filter", "indexed") != "named") {
    const int start = std::clamp(args.value("start", 0), 0, kProgramRegisters);
    const int count = args.value("count", 0);
    const int end = count > 0 ? std::min(kProgramRegisters, start + count) : kProgramRegisters;
    emu::Debugger& d = session_->debugger();
    for (int i = start; i < end; ++i)
      out.push_back({{"name", "R[" + std::to_string(i + 1) + "]"},
                     {"value", std::to_string(static_cast<std::int16_t>(d.read_register(i + 1)))},
                     {"variablesReference", 0}});
  }
  respond(request, {{"variables", out}});
}

void Server::set_variable(const Json& request, const Json& args) {
  const int reg = register_name(args.value("name", ""));
  const std::string value = args.value("value", "");
  long v = 0;
  if (args.value("variablesReference", 0) != kRegistersReference || reg == 0) {
    fail(request, "only registers R[1]..R[2048] can be set");
    return;
  }
  if (value.empty() || !parse_long(value.c_str(), -32768, 65535, v)) {
    fail(request, "a register takes a number -32768..65535");
    return;
  }
  session_->debugger().write_register(reg, static_cast<std::uint16_t>(v));
  respond(request,
          {{"value", std::to_string(static_cast<std::int16_t>(session_->debugger().read_register(reg)))}});
}

void Server::evaluate(const Json& request, const Json& args) {
  std::string e = args.value("expression", "");
  e.erase(0, e.find_first_not_of(' '));
  e.erase(e.find_last_not_of(' ') + 1);
  const int reg = register_name(e);
  if (reg == 0) {
    fail(request, "give a register R[1]..R[2048]");
    return;
  }
  respond(request,
          {{"result", std::to_string(static_cast<std::int16_t>(session_->debugger().read_register(reg)))},
           {"variablesReference", 0}});
}

void Server::report(const emu::StopEvent& e) {
  using Kind = emu::StopEvent::Kind;
  Json body = {{"threadId", e.channel}, {"allThreadsStopped", false}};
  switch (e.kind) {
    case Kind::kBreakpoint:
      body["reason"] = stop_on_entry_ && e.offset == 0 ? "entry" : "breakpoint";
      stop_on_entry_ = false;
      break;
    case Kind::kStep:
      body["reason"] = "step";
      break;
    case Kind::kPause:
      body["reason"] = "pause";
      break;
    case Kind::kWatch: {
      const std::string text = "R[" + std::to_string(e.reg) + "] changed from " +
                               std::to_string(static_cast<std::int16_t>(e.old_value)) + " to " +
                               std::to_string(static_cast<std::int16_t>(e.new_value));
      body["reason"] = "data breakpoint";
      body["description"] = text;
      output(text + " at " + session_->place(e.offset) + "\n");
      break;
    }
    case Kind::kHalted:
    case Kind::kFaulted: {
      const std::string where =
          e.channel == session_->channel() ? session_->place(e.offset) : "line " + std::to_string(e.line);
      if (e.kind == Kind::kHalted) {
        output("Channel " + std::to_string(e.channel) + " halted at " + where + ".\n");
      } else {
        output("Channel " + std::to_string(e.channel) +
                   " faulted: " + std::to_string(static_cast<int>(e.fault)) + " (" +
                   emu::fault_text(e.fault) + ") at " + where + ".\n",
               "stderr");
      }
      if (e.channel == session_->channel() && !terminated_) {
        terminated_ = true;
        event("terminated");
      }
      return;
    }
  }
  event("stopped", body);
}

}  // namespace

int run_dap(std::istream& in, std::ostream& out) {
  Server server(out);
  return server.run(in);
}

}  // namespace txl::txldbg
