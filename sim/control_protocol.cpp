// Reading and writing the control socket's lines (the protocol:
// control_protocol.h).
#include "sim/control_protocol.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "common/module_map.h"

namespace txl::sim::control {
namespace {

using Verb = Request::Verb;
using Kind = emu::StopEvent::Kind;
using State = emu::ChannelStatus::State;

struct VerbName {
  Verb verb;
  const char* name;
};
constexpr std::array<VerbName, 17> kVerbs = {{
    {Verb::kLines, "lines"},
    {Verb::kBreak, "break"},
    {Verb::kDelete, "delete"},
    {Verb::kClear, "clear"},
    {Verb::kContinue, "continue"},
    {Verb::kStep, "step"},
    {Verb::kUntil, "until"},
    {Verb::kPause, "pause"},
    {Verb::kWatch, "watch"},
    {Verb::kUnwatch, "unwatch"},
    {Verb::kRead, "read"},
    {Verb::kWrite, "write"},
    {Verb::kContext, "context"},
    {Verb::kStatus, "status"},
    {Verb::kChain, "chain"},
    {Verb::kProgram, "program"},
    {Verb::kDetach, "detach"},
}};

constexpr std::array<const char*, 4> kSteps = {"into", "over", "out", "instruction"};
constexpr std::array<const char*, 6> kKinds = {"breakpoint", "step", "pause", "watch", "halted", "faulted"};
constexpr std::array<const char*, 9> kStates = {"idle",     "held",   "running", "delaying", "waiting",
                                                "transfer", "output", "halted",  "faulted"};

template <std::size_t N>
int index_of(const std::array<const char*, N>& names, std::string_view word) {
  for (std::size_t i = 0; i < N; ++i)
    if (word == names[i]) return static_cast<int>(i);
  return -1;
}

// A decimal number min..max (a sign only where min < 0).
bool number(std::string_view text, long min, long max, long& out) {
  long n = 0;
  const char* first = text.data();
  if (!text.empty() && text[0] == '+') ++first;
  const auto [end, ec] = std::from_chars(first, text.data() + text.size(), n);
  if (text.empty() || first == text.data() + text.size() || ec != std::errc() ||
      end != text.data() + text.size() || n < min || n > max)
    return false;
  out = n;
  return true;
}

// A word of the request as a reply shows it: its start, printable.
std::string shown(std::string_view word) {
  std::string text(word.substr(0, 40));
  for (char& c : text)
    if (c < ' ' || c > '~') c = '?';
  return "\"" + text + "\"";
}

std::string join(const std::vector<std::uint32_t>& values) {
  std::string text;
  for (std::uint32_t v : values) text += (text.empty() ? "" : " ") + std::to_string(v);
  return text;
}

}  // namespace

std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    at = line.find_first_not_of(" \t\r", at);
    if (at == std::string_view::npos) break;
    const std::size_t end = std::min(line.find_first_of(" \t\r", at), line.size());
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

std::optional<Request> parse_request(std::string_view line, std::string& error) {
  const std::vector<std::string_view> w = split_words(line);
  if (w.empty()) {
    error = "empty request";
    return std::nullopt;
  }
  Request r;
  const auto verb =
      std::find_if(kVerbs.begin(), kVerbs.end(), [&](const VerbName& v) { return w[0] == v.name; });
  if (verb == kVerbs.end()) {
    error = "unknown request " + shown(w[0]);
    return std::nullopt;
  }
  r.verb = verb->verb;
  const std::string usage = std::string("bad ") + verb->name + ": ";
  // The words after the verb, by what each must be.
  auto arity = [&](std::size_t least, std::size_t most) {
    if (w.size() - 1 >= least && w.size() - 1 <= most) return true;
    error = usage + "wrong number of words";
    return false;
  };
  auto get = [&](std::size_t i, long min, long max, const char* what, long& out) {
    if (number(w[i], min, max, out)) return true;
    error = usage + what + " " + shown(w[i]) + " is not " + std::to_string(min) + ".." + std::to_string(max);
    return false;
  };
  long n = 0;
  auto channel = [&] {
    if (!get(1, 1, emu::kChannels, "channel", n)) return false;
    r.channel = static_cast<int>(n);
    return true;
  };
  auto offset = [&](std::size_t i) {
    if (!get(i, 0, 65535, "offset", n)) return false;
    r.offset = static_cast<std::uint32_t>(n);
    return true;
  };
  auto reg = [&] {
    if (!get(1, 1, module_map::kRegisterCount, "register", n)) return false;
    r.reg = static_cast<int>(n);
    return true;
  };
  auto value = [&](std::size_t i) {
    if (!get(i, -32768, 65535, "value", n)) return false;
    r.value = static_cast<std::uint16_t>(n);
    return true;
  };
  bool ok = false;
  switch (r.verb) {
    case Verb::kLines:
      ok = arity(1, w.size()) && channel();
      for (std::size_t i = 2; ok && i < w.size(); ++i) {
        const std::size_t colon = w[i].find(':');
        long o = 0, l = 0;
        ok = colon != std::string_view::npos && number(w[i].substr(0, colon), 0, 65535, o) &&
             number(w[i].substr(colon + 1), 0, 65535, l);
        if (!ok) error = usage + "line start " + shown(w[i]) + " is not OFFSET:LINE";
        r.lines.push_back({static_cast<std::uint32_t>(o), static_cast<int>(l)});
      }
      break;
    case Verb::kBreak:
    case Verb::kDelete:
    case Verb::kUntil:
      ok = arity(2, 2) && channel() && offset(2);
      break;
    case Verb::kClear:
    case Verb::kContinue:
    case Verb::kPause:
    case Verb::kContext:
    case Verb::kStatus:
    case Verb::kChain:
    case Verb::kProgram:
      ok = arity(1, 1) && channel();
      break;
    case Verb::kStep: {
      ok = arity(2, 2) && channel();
      const int how = ok ? index_of(kSteps, w[2]) : 0;
      if (how < 0) {
        error = usage + "give into, over, out or instruction";
        ok = false;
      }
      r.step = static_cast<emu::Step>(how);
      break;
    }
    case Verb::kWatch:
      ok = arity(1, 2) && reg() && (w.size() == 2 || value(2));
      break;
    case Verb::kUnwatch:
      ok = arity(1, 1) && get(1, 1, 1000000, "watch", n);
      r.number = static_cast<int>(n);
      break;
    case Verb::kRead:
      ok = arity(1, 2) && reg() && (w.size() == 2 || get(2, 1, kMaxRead, "count", n));
      if (ok && w.size() == 3) r.count = static_cast<int>(n);
      if (ok && r.reg + r.count - 1 > module_map::kRegisterCount) {
        error = usage + "past register " + std::to_string(module_map::kRegisterCount);
        ok = false;
      }
      break;
    case Verb::kWrite:
      ok = arity(2, 2) && reg() && value(2);
      break;
    case Verb::kDetach:
      ok = arity(0, 0);
      break;
  }
  if (!ok) return std::nullopt;
  return r;
}

std::string format_request(const Request& r) {
  const auto verb =
      std::find_if(kVerbs.begin(), kVerbs.end(), [&](const VerbName& v) { return v.verb == r.verb; });
  std::string text = verb->name;
  const std::string ch = " " + std::to_string(r.channel);
  switch (r.verb) {
    case Verb::kLines:
      text += ch;
      for (const emu::LineStart& l : r.lines)
        text += " " + std::to_string(l.offset) + ":" + std::to_string(l.line);
      break;
    case Verb::kBreak:
    case Verb::kDelete:
    case Verb::kUntil:
      text += ch + " " + std::to_string(r.offset);
      break;
    case Verb::kStep:
      text += ch + " " + kSteps[static_cast<std::size_t>(r.step)];
      break;
    case Verb::kWatch:
      text += " " + std::to_string(r.reg);
      if (r.value) text += " " + std::to_string(*r.value);
      break;
    case Verb::kUnwatch:
      text += " " + std::to_string(r.number);
      break;
    case Verb::kRead:
      text += " " + std::to_string(r.reg) + " " + std::to_string(r.count);
      break;
    case Verb::kWrite:
      text += " " + std::to_string(r.reg) + " " + std::to_string(r.value.value_or(0));
      break;
    case Verb::kDetach:
      break;
    default:
      text += ch;
      break;
  }
  return text;
}

std::string format_event(const emu::StopEvent& e) {
  return std::string("event ") + kKinds[static_cast<std::size_t>(e.kind)] + " " + std::to_string(e.channel) +
         " " + std::to_string(e.offset) + " " + std::to_string(e.line) + " " +
         std::to_string(static_cast<int>(e.fault)) + " " + std::to_string(e.watch) + " " +
         std::to_string(e.reg) + " " + std::to_string(e.old_value) + " " + std::to_string(e.new_value);
}

bool parse_event(std::string_view line, emu::StopEvent& e) {
  const std::vector<std::string_view> w = split_words(line);
  if (w.size() != 10 || w[0] != "event") return false;
  const int kind = index_of(kKinds, w[1]);
  long v[8] = {};
  const long max[8] = {emu::kChannels, 0xFFFFFFFF, 65535, 65535, 1000000, module_map::kRegisterCount,
                       65535,          65535};
  for (std::size_t i = 0; i < 8; ++i)
    if (!number(w[i + 2], 0, max[i], v[i])) return false;
  if (kind < 0 || v[0] < 1) return false;
  e = {};
  e.kind = static_cast<Kind>(kind);
  e.channel = static_cast<int>(v[0]);
  e.offset = static_cast<std::uint32_t>(v[1]);
  e.line = static_cast<std::uint16_t>(v[2]);
  e.fault = static_cast<emu::Fault>(v[3]);
  e.watch = static_cast<int>(v[4]);
  e.reg = static_cast<int>(v[5]);
  e.old_value = static_cast<std::uint16_t>(v[6]);
  e.new_value = static_cast<std::uint16_t>(v[7]);
  return true;
}

std::string format_status(const emu::ChannelStatus& s) {
  return std::string(kStates[static_cast<std::size_t>(s.state)]) + " " + (s.has_code ? "1 " : "0 ") +
         std::to_string(s.offset) + " " + std::to_string(s.line) + " " +
         std::to_string(static_cast<int>(s.fault)) + " " + std::to_string(s.wake_tick) + " " +
         (s.has_timeout ? "1 " : "0 ") + std::to_string(s.patterns) + " " + std::to_string(s.changes) + " " +
         std::to_string(s.input);
}

bool parse_status(std::string_view values, emu::ChannelStatus& s) {
  const std::vector<std::string_view> w = split_words(values);
  if (w.size() != 10) return false;
  const int state = index_of(kStates, w[0]);
  long v[9] = {};
  const long max[9] = {1, 0xFFFFFFFF, 65535, 65535, 0x7FFFFFFFFFFFFFFF, 1, 1000000, 1000000, 0x7FFFFFFF};
  for (std::size_t i = 0; i < 9; ++i)
    if (!number(w[i + 1], 0, max[i], v[i])) return false;
  if (state < 0) return false;
  s = {};
  s.state = static_cast<State>(state);
  s.has_code = v[0] != 0;
  s.offset = static_cast<std::uint32_t>(v[1]);
  s.line = static_cast<std::uint16_t>(v[2]);
  s.fault = static_cast<emu::Fault>(v[3]);
  s.wake_tick = static_cast<std::uint64_t>(v[4]);
  s.has_timeout = v[5] != 0;
  s.patterns = static_cast<int>(v[6]);
  s.changes = static_cast<int>(v[7]);
  s.input = static_cast<std::size_t>(v[8]);
  return true;
}

std::string format_context(const emu::CpuContext& c) {
  std::vector<std::uint32_t> values(c.d, c.d + 8);
  values.insert(values.end(), c.a, c.a + 8);
  values.push_back(c.pc);
  return join(values);
}

bool parse_context(std::string_view values, emu::CpuContext& c) {
  std::vector<std::uint32_t> v;
  if (!parse_numbers(values, v) || v.size() != 17) return false;
  for (int i = 0; i < 8; ++i) {
    c.d[i] = v[static_cast<std::size_t>(i)];
    c.a[i] = v[static_cast<std::size_t>(8 + i)];
  }
  c.pc = v[16];
  return true;
}

bool parse_numbers(std::string_view values, std::vector<std::uint32_t>& numbers) {
  numbers.clear();
  for (std::string_view word : split_words(values)) {
    long n = 0;
    if (!number(word, 0, 0xFFFFFFFF, n)) return false;
    numbers.push_back(static_cast<std::uint32_t>(n));
  }
  return true;
}

}  // namespace txl::sim::control
