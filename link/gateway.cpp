// Gateway link: command texts, the line receiver and transmitter, and the
// read and write requests.  A request announces the route first when it
// differs from the one last announced; a lost reply to "R" or "W" (or an
// unexpected line to "W") forgets the announcement, so the next request
// makes it again.
#include "link/gateway.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>

#include "link/backends.h"
#include "link/serial_driver.h"

namespace txl::link {
namespace {

using namespace gateway;

RxState rx_state(const SerialLine& line) { return static_cast<RxState>(line.rx_state); }
void set_rx(SerialLine& line, RxState s) { line.rx_state = static_cast<std::uint8_t>(s); }

bool line_end(std::uint8_t byte) { return byte < 0x20; }

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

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

// Sends `request` and waits for a lone CR, returning every other line to the
// pool and waiting on for what is left of the reply timeout (a line that
// chatters without end must not hold the request forever).  False when none
// came; with `forget_on_other` an unexpected line also forgets the announced
// route.
bool send_and_await_cr(LinkHandle& h, LinkBuffer* request, const char* no_reply, bool forget_on_other) {
  set_awaiting(h, true);
  SendFrame(&h, request);
  set_error(h, "%s", no_reply);
  bool good = false;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(10) * h.reply_timeout;
  auto ticks_left = [&] {  // in 10 ms ticks, rounded up
    return static_cast<int>(
        std::chrono::ceil<std::chrono::duration<long, std::centi>>(deadline - Clock::now()).count());
  };
  while (LinkBuffer* reply = WaitForFrame(&h, ticks_left())) {
    good = gateway_good_reply(*reply);
    ReleaseBuffer(h, reply);
    if (good) break;
    if (forget_on_other) forget_announcement(h);
  }
  set_awaiting(h, false);
  return good;
}

// Announces the route when it is not the one last announced.  `request` is
// the buffer taken for the command; returns the buffer to build the command
// in (a fresh one after an announcement), or nullptr with the error text set.
LinkBuffer* announce_route(LinkHandle& h, LinkBuffer* request) {
  {
    std::lock_guard<std::mutex> g(h.lock);
    h.line.protocol_mode = 2;
  }
  if (same_route(h.route, h.last_gateway_route)) return request;
  h.last_gateway_route = h.route;
  request->length = static_cast<std::uint16_t>(gateway_announce_line(h.route, request->data.data()));
  if (!send_and_await_cr(h, request, "No valid reply to A command", false)) return nullptr;
  return take_request_buffer(h);
}

int read_chunk(LinkHandle& h, int first, int count, std::uint16_t* words) {
  LinkBuffer* b = take_request_buffer(h);
  if (b == nullptr || (b = announce_route(h, b)) == nullptr) return 0;
  b->length = static_cast<std::uint16_t>(gateway_read_command(first, count, b->data.data()));
  set_awaiting(h, true);
  SendFrame(&h, b);
  set_error(h, "No reply to R command");
  LinkBuffer* reply = WaitForFrame(&h, h.reply_timeout);
  set_awaiting(h, false);
  if (reply == nullptr) {
    forget_announcement(h);
    return 0;
  }
  const int n =
      gateway_parse_values(std::span<const std::uint8_t>(reply->data.data(), reply->length), count, words);
  ReleaseBuffer(h, reply);
  if (n != count) {
    set_error(h, "Read reply too short");
    return 0;
  }
  return count;
}

int gateway_read(LinkHandle& h, int first, int count, std::uint16_t* words) {
  if (first + count - 1 > kMaxRegister) {  // a count of 0 never comes: ReadRegisters refuses it
    set_error(h, "Gateway can't read status portion");
    return 0;
  }
  for (int done = 0; done < count;) {
    const int n = std::min(kReadChunk, count - done);
    if (read_chunk(h, first + done, n, words + done) == 0) return 0;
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
    LinkBuffer* b = take_request_buffer(h);
    if (b == nullptr || (b = announce_route(h, b)) == nullptr) return 0;
    std::size_t taken = 0;
    const std::span<const std::uint16_t> rest(words + done, static_cast<std::size_t>(count - done));
    b->length = static_cast<std::uint16_t>(gateway_write_command(first + done, rest, b->data.data(), taken));
    if (!send_and_await_cr(h, b, "No valid reply to W command", true)) {
      forget_announcement(h);
      return 0;
    }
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
  int n = 0;
  std::size_t i = 0;
  while (n < count && i < line.size() && is_digit(line[i])) {
    std::uint16_t v = 0;
    for (; i < line.size() && is_digit(line[i]); ++i)
      v = static_cast<std::uint16_t>(v * 10 + (line[i] - '0'));
    words[n++] = v;
    while (i < line.size() && !is_digit(line[i]) && line[i] != kCr) ++i;
  }
  return n;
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
