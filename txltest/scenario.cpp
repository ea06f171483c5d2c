// The scenario reader: each line is cut into words (a quoted literal is one
// word, `#` outside quotes ends the line), and the first word names the
// step, whose reader takes the rest in order.  Every reader ends by
// checking that no word is left over, so a typing slip is an error with its
// line, never a step that silently means something else.
#include "txltest/scenario.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "common/module_map.h"
#include "common/parse_number.h"
#include "txltest/device.h"
#include "txltest/pattern.h"

namespace txl::txltest {
namespace {

struct Word {
  std::string text;  // a literal's inside as written
  bool quoted = false;
};

struct BadLine {
  std::string what;
};

std::vector<Word> split_words(const std::string& line) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      Word w{"", true};
      ++i;
      for (;;) {
        if (i >= line.size()) throw BadLine{"a literal is not closed on its line"};
        if (line[i] == '\\' && i + 1 < line.size()) {
          w.text += line.substr(i, 2);
          i += 2;
        } else if (line[i] == '"' && i + 1 < line.size() && line[i + 1] == '"') {
          w.text += "\"\"";
          i += 2;
        } else if (line[i] == '"') {
          ++i;
          break;
        } else {
          w.text += line[i++];
        }
      }
      words.push_back(std::move(w));
    } else {
      Word w;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#' &&
             line[i] != '"')
        w.text += line[i++];
      words.push_back(std::move(w));
    }
  }
  return words;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The words of one step, read from left to right.
class Reader {
 public:
  explicit Reader(std::vector<Word> words) : words_(std::move(words)) {}

  bool done() const { return at_ >= words_.size(); }
  const Word* peek() const { return done() ? nullptr : &words_[at_]; }
  bool peek_is(const char* keyword) const {
    return !done() && !words_[at_].quoted && lower(words_[at_].text) == keyword;
  }
  bool take(const char* keyword) {
    if (!peek_is(keyword)) return false;
    ++at_;
    return true;
  }
  void need(const char* keyword) {
    if (!take(keyword)) throw BadLine{std::string("expected \"") + keyword + "\"" + seen()};
  }
  std::string word(const char* what) {
    if (done()) throw BadLine{std::string("expected ") + what};
    return words_[at_++].text;
  }
  long number(const char* what, long min, long max) {
    const std::string w = word(what);
    long n = 0;
    if (!parse_long(w.c_str(), min, max, n))
      throw BadLine{std::string("expected ") + what + " (" + std::to_string(min) + ".." +
                    std::to_string(max) + "), found \"" + w + "\""};
    return n;
  }
  int port() { return static_cast<int>(number("a port", 1, 4)); }
  int channel() { return static_cast<int>(number("a channel", 1, 4)); }

  // "100ms", "2s", "1.5s", "1min": rounded up to whole ticks.
  std::uint32_t time() {
    const std::string w = lower(word("a time such as 100ms or 2s"));
    std::size_t unit = 0;
    while (unit < w.size() && (std::isdigit(static_cast<unsigned char>(w[unit])) || w[unit] == '.')) ++unit;
    double scale = 0;
    const std::string u = w.substr(unit);
    if (u == "ms") scale = 1;
    if (u == "s") scale = 1000;
    if (u == "min") scale = 60000;
    char* end = nullptr;
    const std::string digits = w.substr(0, unit);
    const double value = digits.empty() ? -1 : std::strtod(digits.c_str(), &end);
    if (scale == 0 || value < 0 || end == nullptr || *end != '\0')
      throw BadLine{"expected a time such as 100ms, 2s or 1min, found \"" + w + "\""};
    const double ticks = std::ceil(value * scale / kTickMs);
    if (ticks > kMaxTicks) throw BadLine{"time " + w + " is longer than an hour"};
    return static_cast<std::uint32_t>(ticks);
  }

  // R10, R[10], optionally .b (bit 1..16).
  void reg(Step& s) {
    const std::string w = word("a register such as R10");
    std::string digits;
    std::size_t i = 1;
    if (w.empty() || (w[0] != 'R' && w[0] != 'r'))
      throw BadLine{"expected a register such as R10, found \"" + w + "\""};
    const bool bracket = i < w.size() && w[i] == '[';
    if (bracket) ++i;
    while (i < w.size() && std::isdigit(static_cast<unsigned char>(w[i]))) digits += w[i++];
    if (bracket && (i >= w.size() || w[i++] != ']')) throw BadLine{"expected ] in \"" + w + "\""};
    long n = 0;
    if (!parse_long(digits.c_str(), 1, module_map::kRegisterCount, n))
      throw BadLine{"register \"" + w + "\" is not R1..R16384"};
    s.reg = static_cast<int>(n);
    s.bit = 0;
    if (i < w.size() && w[i] == '.') {
      long b = 0;
      if (!parse_long(w.substr(i + 1).c_str(), 1, 16, b)) throw BadLine{"bit of \"" + w + "\" is not 1..16"};
      s.bit = static_cast<int>(b);
      i = w.size();
    }
    if (i != w.size()) throw BadLine{"expected a register such as R10, found \"" + w + "\""};
  }

  std::uint16_t value() { return static_cast<std::uint16_t>(number("a value", -32768, 65535)); }
  bool bit_value() {
    const std::string w = lower(word("0 or 1"));
    if (w == "1" || w == "true" || w == "on") return true;
    if (w == "0" || w == "false" || w == "off") return false;
    throw BadLine{"expected a bit value 0 or 1, found \"" + w + "\""};
  }

  // Literals and hex pairs, as many as follow.
  Bytes bytes(const char* what) {
    Bytes out;
    bool any = false;
    while (const Word* w = peek()) {
      if (w->quoted) {
        const Bytes b = unescape(w->text);
        out.insert(out.end(), b.begin(), b.end());
      } else if (!hex_token(w->text, out)) {
        break;
      }
      any = true;
      ++at_;
    }
    if (!any) throw BadLine{std::string("expected ") + what + " (\"text\" or hex pairs)" + seen()};
    return out;
  }

  void end() {
    if (!done()) throw BadLine{"unexpected \"" + words_[at_].text + "\""};
  }

 private:
  std::string seen() const { return done() ? "" : ", found \"" + words_[at_].text + "\""; }
  std::vector<Word> words_;
  std::size_t at_ = 0;
};

std::string resolve(const std::string& dir, const std::string& path) {
  const std::filesystem::path p(path);
  if (p.is_absolute() || dir.empty()) return path;
  return (std::filesystem::path(dir) / p).string();
}

// `device P` before a register: the device's, R1..R8192.
void read_device_of(Reader& r, Step& s) {
  if (r.take("device")) s.device = r.port();
}
void check_device_register(const Step& s, int last) {
  if (s.device != 0 && last > kDeviceRegisters)
    throw BadLine{"a device's registers are R1..R" + std::to_string(kDeviceRegisters)};
}

void read_set(Reader& r, Step& s) {
  s.kind = StepKind::kSet;
  read_device_of(r, s);
  r.reg(s);
  int last = s.reg;
  if (r.take("..")) {
    Step to;
    r.reg(to);
    if (s.bit != 0 || to.bit != 0 || to.reg < s.reg) throw BadLine{"a range is Rfirst .. Rlast"};
    last = to.reg;
  }
  r.need("=");
  if (s.bit != 0) {
    s.values.push_back(r.bit_value());
    return;
  }
  while (!r.done()) s.values.push_back(r.value());
  if (s.values.empty()) throw BadLine{"expected a value"};
  const auto count = static_cast<std::size_t>(last - s.reg + 1);
  if (last != s.reg) {
    if (s.values.size() == 1) s.values.assign(count, s.values[0]);
    if (s.values.size() != count) throw BadLine{"the range has " + std::to_string(count) + " registers"};
  }
  if (s.reg + static_cast<int>(s.values.size()) - 1 > module_map::kRegisterCount)
    throw BadLine{"values go past R16384"};
  check_device_register(s, s.reg + static_cast<int>(s.values.size()) - 1);
}

ChannelState read_state_word(Reader& r) {
  const std::string w = lower(r.word("running, waiting, delaying, halted or faulted"));
  if (w == "running") return ChannelState::kRunning;
  if (w == "waiting") return ChannelState::kWaiting;
  if (w == "delaying") return ChannelState::kDelaying;
  if (w == "halted") return ChannelState::kHalted;
  if (w == "faulted") return ChannelState::kFaulted;
  throw BadLine{"expected running, waiting, delaying, halted or faulted, found \"" + w + "\""};
}

// Without a time an expectation holds now or by the end of this tick: what
// a step just did has been seen by the program.
void read_within(Reader& r, Step& s) {
  s.ticks = 1;
  if (r.take("within")) {
    s.ticks = r.time();
    s.timed = true;
  }
}

void read_expect(Reader& r, Step& s) {
  if (r.take("channel")) {
    s.kind = StepKind::kExpectChannel;
    s.number = r.channel();
    s.state = read_state_word(r);
    if (s.state == ChannelState::kFaulted && !r.done() && !r.peek_is("at") && !r.peek_is("within"))
      s.fault = static_cast<int>(r.number("a fault code", 1, 255));
    if (r.take("at")) {
      r.need("line");
      s.at_line = static_cast<int>(r.number("a line", 0, 65535));
    }
    read_within(r, s);
    return;
  }
  const Word* w = r.peek();
  if (r.peek_is("device") || (w != nullptr && !w->quoted && (w->text[0] == 'R' || w->text[0] == 'r'))) {
    s.kind = StepKind::kExpectRegister;
    read_device_of(r, s);
    r.reg(s);
    check_device_register(s, s.reg);
    r.need("=");
    s.values.push_back(s.bit != 0 ? r.bit_value() : r.value());
    read_within(r, s);
    return;
  }
  s.number = r.port();
  if (r.take("nothing")) {
    s.kind = StepKind::kExpectNothing;
    r.need("for");
    s.ticks = r.time();
    return;
  }
  if (r.take("match")) {
    s.kind = StepKind::kExpectMatch;
    const Word* p = r.peek();
    if (p == nullptr || !p->quoted) throw BadLine{"expected a quoted pattern after match"};
    // The pattern keeps its backslashes for the regular expression; only
    // a doubled quote is the language's.
    for (std::size_t i = 0; i < p->text.size(); ++i) {
      s.pattern += p->text[i];
      if (p->text[i] == '"' && i + 1 < p->text.size() && p->text[i + 1] == '"') ++i;
    }
    r.word("a pattern");
    if (const std::string e = Pattern::check(s.pattern); !e.empty())
      throw BadLine{"bad pattern \"" + s.pattern + "\": " + e};
  } else {
    s.kind = StepKind::kExpectBytes;
    s.bytes = r.bytes("the bytes expected");
  }
  read_within(r, s);
  if (!s.timed) s.ticks = 100;  // one second unless told
}

Step read_step(Reader& r, const std::string& dir) {
  Step s;
  const std::string verb = lower(r.word("a step"));
  if (verb == "module") {
    s.kind = StepKind::kModule;
    s.module = r.word("a module name");
    for (char c : s.module)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
        throw BadLine{"a module name is letters, digits and _"};
  } else if (verb == "load") {
    s.kind = StepKind::kLoad;
    s.number = r.channel();
    s.path = resolve(dir, r.word("a source or object file"));
    while (!r.done()) {
      if (r.take("stopped")) {
        s.start = false;
      } else {
        const std::string sw = r.word("a switch");
        if (sw.size() < 2 || sw[0] != '-') throw BadLine{"unexpected \"" + sw + "\" (switches start with -)"};
        s.switches.push_back(sw);
      }
    }
  } else if (verb == "set" || verb == "write") {
    read_set(r, s);
  } else if (verb == "state") {
    s.kind = StepKind::kState;
    s.path = resolve(dir, r.word("a state file"));
  } else if (verb == "send") {
    s.kind = StepKind::kSend;
    s.number = r.port();
    s.bytes = r.bytes("the bytes to send");
    if (r.take("every")) s.ticks = r.time();
  } else if (verb == "expect") {
    read_expect(r, s);
  } else if (verb == "wait") {
    s.kind = StepKind::kWait;
    s.ticks = r.time();
  } else if (verb == "cts") {
    s.kind = StepKind::kCts;
    s.number = r.port();
    s.on = r.bit_value();
  } else if (verb == "on") {
    s.kind = StepKind::kResponder;
    s.number = r.port();
    r.need("receive");
    s.bytes = r.bytes("the bytes to answer");
    r.need("reply");
    s.reply = r.bytes("the reply");
    if (r.take("after")) s.ticks = r.time();
  } else if (verb == "join") {
    s.kind = StepKind::kJoin;
    s.number = r.port();
    std::string peer = r.word("the port joined");
    if (const auto colon = peer.find(':'); colon != std::string::npos) {
      s.peer_module = peer.substr(0, colon);
      peer = peer.substr(colon + 1);
    }
    long p = 0;
    if (!parse_long(peer.c_str(), 1, 4, p)) throw BadLine{"expected a port 1..4 or MODULE:PORT to join"};
    s.peer_port = static_cast<int>(p);
  } else if (verb == "device") {
    s.kind = StepKind::kDevice;
    s.number = r.port();
    if (r.take("symax")) {
      s.device_action = DeviceAction::kAttach;
      while (!r.done()) {
        if (r.take("crc")) {
          s.crc = true;
        } else {
          r.need("drop");
          s.drop = static_cast<int>(r.number("a drop", 0, 255));
        }
      }
    } else if (r.take("answer")) {
      s.device_action = DeviceAction::kAnswer;
    } else if (r.take("silent")) {
      s.device_action = DeviceAction::kSilent;
    } else if (r.take("refuse")) {
      s.device_action = DeviceAction::kRefuse;
      s.code = static_cast<int>(r.number("a refusal code", 1, 255));
    } else {
      throw BadLine{"expected symax, answer, silent or refuse after \"device " + std::to_string(s.number) +
                    "\""};
    }
  } else {
    throw BadLine{"unknown step \"" + verb + "\""};
  }
  r.end();
  return s;
}

// A device step needs the device on its port, and a port holds one device
// or one join: checked over each scenario's steps in order, so that a
// scenario that parses does not fail on what its lines say of devices.
std::string check_devices(const Scenario& sc) {
  using Port = std::pair<std::string, int>;
  std::set<Port> devices, joined;
  std::string module = "A";
  for (const Step& s : sc.steps) {
    auto fail = [&](const std::string& what) { return sc.file + ":" + std::to_string(s.line) + ": " + what; };
    const std::string port = "port " + std::to_string(s.kind == StepKind::kDevice ? s.number : s.device);
    switch (s.kind) {
      case StepKind::kModule:
        module = s.module;
        break;
      case StepKind::kJoin: {
        const Port a{module, s.number}, b{s.peer_module.empty() ? module : s.peer_module, s.peer_port};
        if (devices.contains(a) || devices.contains(b)) return fail("a port with a device cannot be joined");
        joined.insert(a);
        joined.insert(b);
        break;
      }
      case StepKind::kDevice:
        if (s.device_action == DeviceAction::kAttach) {
          if (devices.contains({module, s.number})) return fail(port + " has a device already");
          if (joined.contains({module, s.number})) return fail(port + " is joined: it cannot have a device");
          devices.insert({module, s.number});
        } else if (!devices.contains({module, s.number})) {
          return fail("no device on " + port + " (a step \"device " + std::to_string(s.number) +
                      " symax\" puts one there)");
        }
        break;
      case StepKind::kSet:
      case StepKind::kExpectRegister:
        if (s.device != 0 && !devices.contains({module, s.device}))
          return fail("no device on " + port + " (a step \"device " + std::to_string(s.device) +
                      " symax\" puts one there)");
        break;
      default:
        break;
    }
  }
  return "";
}

}  // namespace

const char* channel_state_name(ChannelState s) {
  switch (s) {
    case ChannelState::kRunning:
      return "running";
    case ChannelState::kWaiting:
      return "waiting";
    case ChannelState::kDelaying:
      return "delaying";
    case ChannelState::kHalted:
      return "halted";
    case ChannelState::kFaulted:
      return "faulted";
  }
  return "?";
}

std::string parse_scenario_text(const std::string& file, const std::string& dir, const std::string& text,
                                std::vector<Scenario>& out) {
  std::istringstream in(text);
  std::string line;
  std::vector<Step> prelude;
  std::vector<Scenario> found;
  for (int number = 1; std::getline(in, line); ++number) {
    try {
      Reader r(split_words(line));
      if (r.done()) continue;
      if (r.take("scenario")) {
        const Word* name = r.peek();
        if (name == nullptr) throw BadLine{"a scenario needs a name"};
        Scenario s{file, "", number, prelude};
        while (!r.done()) s.name += (s.name.empty() ? "" : " ") + r.word("a name");
        found.push_back(std::move(s));
        continue;
      }
      Step step = read_step(r, dir);
      step.line = number;
      step.text = line.substr(line.find_first_not_of(" \t"));
      while (!step.text.empty() && (step.text.back() == ' ' || step.text.back() == '\r'))
        step.text.pop_back();
      (found.empty() ? prelude : found.back().steps).push_back(std::move(step));
    } catch (const BadLine& e) {
      return file + ":" + std::to_string(number) + ": " + e.what;
    }
  }
  if (found.empty()) return file + ": no scenario (a line \"scenario NAME\" starts one)";
  for (const Scenario& sc : found)
    if (std::string e = check_devices(sc); !e.empty()) return e;
  out.insert(out.end(), found.begin(), found.end());
  return "";
}

std::string parse_scenarios(const std::string& path, std::vector<Scenario>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + ": cannot read the file";
  std::ostringstream text;
  text << in.rdbuf();
  return parse_scenario_text(path, std::filesystem::path(path).parent_path().string(), text.str(), out);
}

}  // namespace txl::txltest
