// Gateway link: command texts, the line receiver and transmitter, and the
// read and write requests.  A request announces the route first when it
// differs from the one last announced; a lost reply to "R" or "W" (or an
// unexpected line to "W") forgets the announcement, so the next command
// makes it again.  The reply lines carry no check of their own, so an "R"
// or "W" command whose reply is missing or garbled is sent again, up to
// kCommandTries in all, before the request fails.  Nor do they name the
// command they answer: a read reply counts only when its form fits the
// request exactly, the rest of a reply broken on the way is waited for and
// dropped, and after any exchange that went wrong the next command waits
// for the line to fall quiet, so that no late line passes for the answer
// to the next command.
#include "link/gateway.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "link/backends.h"
#include "link/serial_driver.h"
#include "platform/serial.h"

namespace txl::link {
namespace {

using namespace gateway;

RxState rx_state(const SerialLine& line) { return static_cast<RxState>(line.rx_state); }
void set_rx(SerialLine& line, RxState s) { line.rx_state = static_cast<std::uint8_t>(s); }

bool line_end(std::uint8_t byte) { return byte < 0x20; }

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// gateway_parse_values, also telling where the reading stopped.
int parse_values(std::span<const std::uint8_t> line, int count, std::uint16_t* words, std::size_t& i) {
  int n = 0;
  i = 0;
  while (n < count && i < line.size() && is_digit(line[i])) {
    std::uint16_t v = 0;
    for (; i < line.size() && is_digit(line[i]); ++i)
      v = static_cast<std::uint16_t>(v * 10 + (line[i] - '0'));
    words[n++] = v;
    while (i < line.size() && !is_digit(line[i]) && line[i] != kCr) ++i;
  }
  return n;
}

// Appends printf output at `n` within the line room; returns the new length.
std::size_t append(std::uint8_t* data, std::size_t n, const char* format, unsigned long value) {
  char text[24];
  const int len = std::snprintf(text, sizeof text, format, value);
  std::copy(text, text + len, data + n);
  return n + static_cast<std::size_t>(len);
}

bool same_route(const Route& a, const Route& b) {
  return a.count == b.count &&
         std::equal(a.drops.begin(), a.drops.begin() + std::min<int>(a.count, 8), b.drops.begin());
}

void forget_announcement(LinkHandle& h) { h.last_gateway_route.count = kRouteNotAnnounced; }

// Lines still queued when a command is sent answer nothing that is asked
// now (a reply that came after its timeout): they are dropped, and so is
// the rest of a line still coming in, so a late lone CR cannot pass for the
// reply to the next write.
void set_awaiting(LinkHandle& h, bool on) {
  std::lock_guard<std::mutex> g(h.lock);
  if (on) {
    h.pool.release_all(h.line.receive_queue);
    if (h.line.rx_buffer != nullptr) {
      h.pool.release(h.line.rx_buffer);
      h.line.rx_buffer = nullptr;
      set_rx(h.line, RxState::kDrop);
    }
  }
  h.line.awaiting_reply = on;
}

LinkBuffer* take_request_buffer(LinkHandle& h) {
  LinkBuffer* b = TakeBuffer(h);
  if (b == nullptr) {
    set_error(h, "Buffer shortage, try again");
    FlushLinkQueues(&h);
  }
  return b;
}

// How one try of a command ended: done; its reply missing or garbled (worth
// asking again); the route announcement before it got no reply; or failed
// for a reason another try would not mend (no buffer, the idle routine's
// abort).
enum class Outcome { kDone, kGarbled, kNotAnnounced, kFailed };

// A wait that ended without the reply it wanted: a plain timeout leaves the
// provisional text in place, an abort by the idle routine replaces it.
bool timed_out(const LinkHandle& h, const char* provisional) {
  return std::strcmp(h.error_text, provisional) == 0;
}

// A time in ticks of 10 ms, rounded up.
int ticks_of(std::chrono::nanoseconds t) {
  return static_cast<int>(std::chrono::ceil<std::chrono::duration<long, std::centi>>(t).count());
}

// The end of a reply timeout of `ticks` started now: waits for further lines
// of one reply share it, so a line that chatters without end cannot hold a
// request forever.
class ReplyDeadline {
  using Clock = std::chrono::steady_clock;

 public:
  explicit ReplyDeadline(int ticks) : at_(Clock::now() + std::chrono::milliseconds(10) * ticks) {}
  int ticks_left() const { return ticks_of(at_ - Clock::now()); }

 private:
  Clock::time_point at_;
};

// After an exchange that went wrong the gateway may have more to say: the
// replies to a command it read as two lines, the reply to a try given up
// on.  Such a line names no command, so nothing may be sent until the line
// has been quiet for as long as the longest line takes, plus this.
constexpr std::chrono::milliseconds kQuietMargin{50};

std::uint32_t bytes_heard(LinkHandle& h) {
  std::lock_guard<std::mutex> g(h.lock);
  return h.line.rx_bytes;
}

// Drops every line until no byte has come for the quiet time (at most for
// the reply timeout: chatter without end does not hold the request).  A
// line still open then has lost its ending byte: it is dropped and the next
// byte starts a new line.  False when the idle routine aborted the wait.
bool settle(LinkHandle& h, const char* no_reply) {
  const int quiet_ticks = ticks_of(platform::wire_time(h.port, kLineRoom + 1) + kQuietMargin);
  const ReplyDeadline limit(h.reply_timeout);
  for (;;) {
    const std::uint32_t before = bytes_heard(h);
    const int wait = std::min(quiet_ticks, limit.ticks_left());
    LinkBuffer* stray = WaitForFrame(&h, wait);
    if (!timed_out(h, no_reply)) return false;
    if (stray != nullptr) {
      ReleaseBuffer(h, stray);
      continue;
    }
    if (wait < quiet_ticks) return true;  // the limit: on with whatever is open
    std::lock_guard<std::mutex> g(h.lock);
    if (h.line.rx_bytes != before) continue;
    if (h.line.rx_buffer != nullptr) h.pool.release(h.line.rx_buffer);
    h.line.rx_buffer = nullptr;
    set_rx(h.line, RxState::kIdle);
    return true;
  }
}

// Sends `command` with `no_reply` as the provisional error text, first
// waiting for the line to fall quiet when the last exchange went wrong.
// False, the command returned to the pool, when the idle routine aborted
// that wait.
bool send_command(LinkHandle& h, LinkBuffer* command, const char* no_reply) {
  set_awaiting(h, true);
  set_error(h, "%s", no_reply);
  if (h.gateway_unsettled) {
    if (!settle(h, no_reply)) {
      set_awaiting(h, false);
      ReleaseBuffer(h, command);
      return false;
    }
    h.gateway_unsettled = false;
  }
  SendFrame(&h, command);
  return true;
}

// Sends `request` and waits for a lone CR, returning every other line to the
// pool and waiting on for what is left of the reply timeout.  False when
// none came; with `forget_on_other` an unexpected line also forgets the
// announced route.
bool send_and_await_cr(LinkHandle& h, LinkBuffer* request, const char* no_reply, bool forget_on_other) {
  if (!send_command(h, request, no_reply)) return false;
  bool good = false;
  bool other = false;
  const ReplyDeadline deadline(h.reply_timeout);
  while (LinkBuffer* reply = WaitForFrame(&h, deadline.ticks_left())) {
    good = gateway_good_reply(*reply);
    ReleaseBuffer(h, reply);
    if (good) break;
    other = true;
    if (forget_on_other) forget_announcement(h);
  }
  set_awaiting(h, false);
  if (other || !good) h.gateway_unsettled = true;
  return good;
}

constexpr const char* kNoReplyToA = "No valid reply to A command";

// Takes the buffer for one R or W command and announces the route first when
// it is not the one last announced (the command is then built in a fresh
// buffer).  `command` is nullptr unless kDone; the error text is set.
Outcome command_buffer(LinkHandle& h, LinkBuffer*& command) {
  command = take_request_buffer(h);
  if (command == nullptr) return Outcome::kFailed;
  {
    std::lock_guard<std::mutex> g(h.lock);
    h.line.protocol_mode = 2;
  }
  if (same_route(h.route, h.last_gateway_route)) return Outcome::kDone;
  h.last_gateway_route = h.route;
  command->length = static_cast<std::uint16_t>(gateway_announce_line(h.route, command->data.data()));
  const bool good = send_and_await_cr(h, command, kNoReplyToA, false);
  command = nullptr;
  if (!good) return timed_out(h, kNoReplyToA) ? Outcome::kNotAnnounced : Outcome::kFailed;
  command = take_request_buffer(h);
  return command == nullptr ? Outcome::kFailed : Outcome::kDone;
}

// Runs one command up to kCommandTries times while its reply is missing or
// garbled; the last try's error text stays.  When the gateway does not
// answer the announcement a try after a lost reply makes, the request ends
// as the lost reply left it (its text, the route to be announced again): a
// silent gateway fails as it would without the tries, only later.
template <typename Command>
bool with_tries(LinkHandle& h, Command command) {
  char text[sizeof h.error_text] = {};
  for (int t = 0; t < kCommandTries; ++t) {
    const Outcome o = command();
    if (o == Outcome::kNotAnnounced && t > 0) {
      std::memcpy(h.error_text, text, sizeof text);
      forget_announcement(h);
      return false;
    }
    if (o != Outcome::kGarbled) return o == Outcome::kDone;
    std::memcpy(text, h.error_text, sizeof text);
  }
  return false;
}

// The rest of a reply line broken by a control byte on the way comes as
// lines of its own: they are dropped up to the one ended by CR (or until
// the reply timeout), so that none is taken for the reply to the next
// command.
void drain_to_cr(LinkHandle& h, const ReplyDeadline& deadline) {
  while (LinkBuffer* rest = WaitForFrame(&h, deadline.ticks_left())) {
    const bool end = rest->length > 0 && rest->data[rest->length - 1] == kCr;
    ReleaseBuffer(h, rest);
    if (end) return;
  }
}

Outcome read_chunk(LinkHandle& h, int first, int count, std::uint16_t* words) {
  LinkBuffer* b = nullptr;
  if (const Outcome o = command_buffer(h, b); o != Outcome::kDone) return o;
  b->length = static_cast<std::uint16_t>(gateway_read_command(first, count, b->data.data()));
  const char* const no_reply = "No reply to R command";
  if (!send_command(h, b, no_reply)) return Outcome::kFailed;
  const ReplyDeadline deadline(h.reply_timeout);
  LinkBuffer* reply = WaitForFrame(&h, h.reply_timeout);
  if (reply == nullptr) {
    set_awaiting(h, false);
    h.gateway_unsettled = true;
    forget_announcement(h);
    return timed_out(h, no_reply) ? Outcome::kGarbled : Outcome::kFailed;
  }
  const ReadReply r =
      gateway_read_reply(std::span<const std::uint8_t>(reply->data.data(), reply->length), count, words);
  ReleaseBuffer(h, reply);
  if (r == ReadReply::kCut) drain_to_cr(h, deadline);
  set_awaiting(h, false);
  if (r != ReadReply::kValues) h.gateway_unsettled = true;
  if (!timed_out(h, no_reply)) return Outcome::kFailed;  // the idle routine's abort while draining
  switch (r) {
    case ReadReply::kValues:
      return Outcome::kDone;
    case ReadReply::kTooLong:
      set_error(h, "Read reply too long");
      return Outcome::kGarbled;
    case ReadReply::kTooShort:
    case ReadReply::kCut:
      break;
  }
  set_error(h, "Read reply too short");
  return Outcome::kGarbled;
}

// One W command for as many of `values` as fit in a line; `taken` receives
// how many (the same on every try).
Outcome write_chunk(LinkHandle& h, int first, std::span<const std::uint16_t> values, std::size_t& taken) {
  LinkBuffer* b = nullptr;
  if (const Outcome o = command_buffer(h, b); o != Outcome::kDone) return o;
  b->length = static_cast<std::uint16_t>(gateway_write_command(first, values, b->data.data(), taken));
  const char* const no_reply = "No valid reply to W command";
  if (send_and_await_cr(h, b, no_reply, true)) return Outcome::kDone;
  forget_announcement(h);
  return timed_out(h, no_reply) ? Outcome::kGarbled : Outcome::kFailed;
}

int gateway_read(LinkHandle& h, int first, int count, std::uint16_t* words) {
  if (first + count - 1 > kMaxRegister) {  // a count of 0 never comes: ReadRegisters refuses it
    set_error(h, "Gateway can't read status portion");
    return 0;
  }
  for (int done = 0; done < count;) {
    const int n = std::min(kReadChunk, count - done);
    if (!with_tries(h, [&] { return read_chunk(h, first + done, n, words + done); })) return 0;
    done += n;
  }
  return count;
}

int gateway_write(LinkHandle& h, int first, int count, const std::uint16_t* words) {
  if (first + count - 1 > kMaxRegister) {
    set_error(h, "Gateway can't write status portion");
    return 0;
  }
  for (int done = 0; done < count;) {
    std::size_t taken = 0;
    const std::span<const std::uint16_t> rest(words + done, static_cast<std::size_t>(count - done));
    if (!with_tries(h, [&] { return write_chunk(h, first + done, rest, taken); })) return 0;
    done += static_cast<int>(taken);
  }
  return count;
}

LinkHandle* open_gateway(const LinkOptions& o) { return OpenGateway(o.port.c_str(), o.route); }

}  // namespace

const LinkOps kGatewayLinkOps = {"gateway", kLinkGateway, open_gateway, gateway_read, gateway_write, nullptr};

std::size_t gateway_announce_line(const Route& route, std::uint8_t* data) {
  std::size_t n = 0;
  data[n++] = 'A';
  for (std::size_t i = 0; i < std::min<std::size_t>(route.count, 8); ++i)
    n = append(data, n, " %lu", route.drops[i]);
  data[n++] = kCr;
  return n;
}

std::size_t gateway_read_command(int first, int count, std::uint8_t* data) {
  const int len = std::snprintf(reinterpret_cast<char*>(data), kLineRoom, "R %d %d\r", first, count);
  return static_cast<std::size_t>(len);
}

std::size_t gateway_write_command(int first, std::span<const std::uint16_t> values, std::uint8_t* data,
                                  std::size_t& taken) {
  std::size_t n =
      static_cast<std::size_t>(std::snprintf(reinterpret_cast<char*>(data), kLineRoom, "W %d", first));
  taken = 0;
  for (std::uint16_t v : values) {
    char text[8];
    const int len = std::snprintf(text, sizeof text, " %u", v);
    if (n + static_cast<std::size_t>(len) + 1 > kLineRoom) break;  // room for the CR
    std::copy(text, text + len, data + n);
    n += static_cast<std::size_t>(len);
    ++taken;
  }
  data[n++] = kCr;
  return n;
}

int gateway_parse_values(std::span<const std::uint8_t> line, int count, std::uint16_t* words) {
  std::size_t stop = 0;
  return parse_values(line, count, words, stop);
}

ReadReply gateway_read_reply(std::span<const std::uint8_t> line, int count, std::uint16_t* words) {
  if (line.empty() || line.back() != kCr) return ReadReply::kCut;
  std::size_t stop = 0;
  if (parse_values(line, count, words, stop) < count) return ReadReply::kTooShort;
  return stop < line.size() && is_digit(line[stop]) ? ReadReply::kTooLong : ReadReply::kValues;
}

bool gateway_good_reply(const LinkBuffer& line) { return line.length == 1 && line.data[0] == kCr; }

GatewayCommand gateway_parse_command(std::span<const std::uint8_t> line) {
  GatewayCommand c;
  // A line cut at the room of a buffer has lost its end (and maybe half a
  // number): only a line with its ending byte is a command.
  if (line.empty() || !line_end(line.back())) return c;
  const std::size_t end = line.size() - 1;
  if (end == 0 || !std::isalpha(line[0])) return c;
  c.letter = static_cast<char>(std::toupper(line[0]));
  std::size_t i = 1;
  for (;;) {
    if (i == end) break;
    if (line[i] != ' ') return c;
    while (i < end && line[i] == ' ') ++i;
    if (i == end) break;
    const char* from = reinterpret_cast<const char*>(line.data() + i);
    const char* to = reinterpret_cast<const char*>(line.data() + end);
    long v = 0;
    const auto [ptr, ec] = std::from_chars(from, to, v);
    if (ec != std::errc() || ptr == from || v < 0) return c;
    c.numbers.push_back(v);
    i += static_cast<std::size_t>(ptr - from);
  }
  c.valid = true;
  return c;
}

std::string gateway_values_line(std::span<const std::uint16_t> values) {
  std::string s;
  for (std::uint16_t v : values) {
    if (!s.empty()) s += ' ';
    s += std::to_string(v);
  }
  s += static_cast<char>(kCr);
  return s;
}

void gateway_receive_byte(SerialLine& line, std::uint8_t byte) {
  const std::uint8_t c = byte & 0x7F;
  switch (rx_state(line)) {
    case RxState::kIdle:
      if (!line.awaiting_reply || (line.rx_buffer = line.pool->take()) == nullptr) {
        if (!line_end(c)) set_rx(line, RxState::kDrop);
        return;
      }
      line.rx_buffer->length = 0;
      set_rx(line, RxState::kLine);
      [[fallthrough]];
    case RxState::kLine: {
      LinkBuffer& b = *line.rx_buffer;
      if (b.length < kLineRoom) b.data[b.length++] = c;  // past the room the rest is dropped
      if (line_end(c)) {
        line.receive_queue.push(line.rx_buffer);
        line.rx_buffer = nullptr;
        set_rx(line, RxState::kIdle);
      }
      return;
    }
    case RxState::kDrop:
      if (line_end(c)) set_rx(line, RxState::kIdle);
      return;
  }
}

unsigned gateway_transmit_byte(SerialLine& line) {
  if (line.tx_buffer == nullptr) {
    line.tx_buffer = line.transmit_queue.pop();
    line.tx_pos = 0;
    if (line.tx_buffer == nullptr) return kNothingToSend;
  }
  if (line.tx_pos >= line.tx_buffer->length) {  // an empty frame
    line.pool->release(line.tx_buffer);
    line.tx_buffer = nullptr;
    return gateway_transmit_byte(line);
  }
  const std::uint8_t b = line.tx_buffer->data[line.tx_pos++];
  if (line.tx_pos == line.tx_buffer->length) {
    line.pool->release(line.tx_buffer);
    line.tx_buffer = nullptr;
  }
  return b;
}

const FramingOps kGatewayFraming = {gateway_receive_byte, gateway_transmit_byte, nullptr};

LinkHandle* OpenGateway(const char* port_name, const Route& route) {
  LinkHandle* h = OpenSerialLink(port_name, 0, route, 1, kGatewayLinkOps, kGatewayFraming, 2);
  if (h != nullptr) h->last_gateway_route.count = kRouteNotAnnounced;
  return h;
}

}  // namespace txl::link
