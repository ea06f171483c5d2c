// Serial driver: OpenSerialLink, the reader thread, frame queues, port names.
// See serial_driver.h for the principles of operation.
#include "link/serial_driver.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "link/symax.h"

namespace txl::link {
namespace {

using Clock = std::chrono::steady_clock;

// A device that went away is looked for again at this pace.
constexpr auto kReopenPause = std::chrono::milliseconds(100);
constexpr std::size_t kMaxPorts = 39;
// How long a closing link may spend handing its last bytes to the device.
constexpr auto kCloseFlushLimit = std::chrono::milliseconds(100);

struct Chunk {
  std::size_t length = 0;
  bool more = false;     // the framing may have more after it
  bool on_time = false;  // it ends a frame or control sequence, or all there was to say
};

// Asks the framing for the next chunk, which ends early where the framing
// says (a frame or a control sequence ends there).  Caller holds the lock.
Chunk gather_chunk(LinkHandle& h, std::uint8_t* bytes) {
  Chunk c;
  h.line.kick = false;
  h.line.tx_chunk_end = false;
  while (c.length < h.write_chunk_size && !h.line.tx_chunk_end) {
    const unsigned b = h.line.framing->transmit_byte(h.line);
    if (b >= 256) {
      c.on_time = true;
      return c;
    }
    bytes[c.length++] = static_cast<std::uint8_t>(b);
  }
  c.more = true;
  c.on_time = h.line.tx_chunk_end;
  return c;
}

// The port as the reader thread uses it: SetLineParameters may change its
// speed and format from the caller's thread.
platform::SerialPort port_now(LinkHandle& h) {
  std::lock_guard<std::mutex> g(h.lock);
  return h.port;
}

// The line as a fresh open leaves it, after its device went away: the
// frame being sent or received and every frame waiting to go out are given
// up (their requests end by the reply timeout), the block check mode and
// the request state stay.  A reply already queued is kept for its request.
// Caller holds the lock.
void reset_line(LinkHandle& h) {
  SerialLine& l = h.line;
  h.pool.release(l.rx_buffer);
  h.pool.release(l.tx_buffer);
  h.pool.release_all(l.transmit_queue);
  SerialLine fresh;
  fresh.framing = l.framing;
  fresh.pool = l.pool;
  fresh.receive_queue = l.receive_queue;
  fresh.protocol_mode = l.protocol_mode;
  fresh.tx_flags = l.tx_flags & symax::kFlagCrc;
  fresh.awaiting_reply = l.awaiting_reply;
  fresh.expected_transaction = l.expected_transaction;
  fresh.module_end = l.module_end;
  l = fresh;
}

// Opens the device again after it went away; true when it is back.
bool reopen_device(LinkHandle& h) {
  if (!h.port.comes_back_under_name) return false;
  platform::SerialPort port;
  if (platform::serial_open(h.device, port) != 0) return false;
  std::lock_guard<std::mutex> g(h.lock);
  const bool toggle = h.port.rts_toggle;
  h.port = port;
  if (toggle) platform::serial_enable_rts_toggle(h.port);
  apply_line_settings(h);
  return true;
}

// Notes when the framing routine just run gave the transmitter something to
// say (caller holds the lock).
void note_kick(LinkHandle& h, Clock::time_point when) {
  if (h.line.kick) h.kicked_at = when;
}

void reader_thread(LinkHandle& h) {
  platform::set_precise_timers();
  std::uint8_t rx[258];
  platform::PacedWriter tx;
  bool heard = false;  // bytes arrived since the line was last silent
  Clock::time_point silence_at{};
  bool gone = false;  // the device went away: closed, and opened again when it is back
  Clock::time_point reopen_at{};

  bool more_to_say = false;  // the framing may have had more when the last chunk was gathered
  auto pump = [&] {
    Chunk chunk;
    platform::SerialPort port;
    Clock::time_point ready;
    {
      std::lock_guard<std::mutex> g(h.lock);
      chunk = gather_chunk(h, tx.data());
      port = h.port;
      ready = h.kicked_at;
      tx.set_silence(port, std::chrono::milliseconds(h.read_interval_ms));
    }
    tx.start(port, chunk.length, ready, Clock::now(), more_to_say);
    if (chunk.on_time) tx.end_on_time();
    more_to_say = chunk.more;
    if (h.port.rts_toggle && !h.port.rs485) platform::serial_set_rts(h.port, chunk.length > 0);
  };

  // End of file or a device error (the far end of a pseudo-terminal went
  // away, a USB adapter was pulled): the descriptor is dead for good, and
  // the device may come back under its name (when it can: see
  // SerialPort::comes_back_under_name).
  auto lose_device = [&] {
    {
      std::lock_guard<std::mutex> g(h.lock);
      platform::serial_close(h.port);
      reset_line(h);
    }
    tx.start(platform::SerialPort{}, 0, Clock::now(), Clock::now());
    more_to_say = false;
    heard = false;
    gone = true;
    reopen_at = Clock::now() + kReopenPause;
  };

  while (!h.stop.load()) {
    if (gone) {
      const auto now = Clock::now();
      if (now < reopen_at && wait_port(platform::SerialPort{}, h.wake, false, reopen_at - now, false).woken)
        h.wake.clear();
      if (h.stop.load()) break;
      {
        // Nothing can go out: what is queued meanwhile ends by its timeout.
        std::lock_guard<std::mutex> g(h.lock);
        h.pool.release_all(h.line.transmit_queue);
        h.line.kick = false;
      }
      if (Clock::now() < reopen_at) continue;
      gone = !reopen_device(h);
      reopen_at = Clock::now() + kReopenPause;
      continue;
    }

    const auto now = Clock::now();
    auto deadline = tx.deadline(now);
    if (heard) deadline = std::min(deadline, silence_at);
    std::chrono::nanoseconds timeout(-1);
    if (deadline != Clock::time_point::max()) timeout = std::max(deadline - now, std::chrono::nanoseconds(0));

    const platform::PortEvents ev = wait_port(h.port, h.wake, tx.write_due(now), timeout);
    if (ev.woken) h.wake.clear();
    if (h.stop.load()) break;

    if (ev.readable || ev.hangup) {
      const long n = platform::serial_read(h.port, rx, h.read_chunk_size);
      if (n > 0) {
        const auto read_at = Clock::now();
        int interval_ms;
        {
          std::lock_guard<std::mutex> g(h.lock);
          for (long i = 0; i < n; ++i) h.line.framing->receive_byte(h.line, rx[i]);
          h.line.rx_bytes += static_cast<std::uint32_t>(n);
          note_kick(h, read_at);
          interval_ms = h.read_interval_ms;
        }
        h.frame_arrived.notify_all();
        heard = true;
        silence_at = read_at + std::chrono::milliseconds(interval_ms);
      } else if ((n == 0 && ev.hangup) || (n < 0 && n != -EAGAIN && n != -EINTR)) {
        lose_device();
        continue;
      }
    }
    if (heard && Clock::now() >= silence_at) {
      heard = false;
      if (h.line.framing->end_of_read != nullptr) {
        {
          std::lock_guard<std::mutex> g(h.lock);
          h.line.framing->end_of_read(h.line);
          note_kick(h, Clock::now());
        }
        h.frame_arrived.notify_all();
      }
    }

    const platform::SerialPort port = port_now(h);
    tx.write(port, Clock::now());
    if (tx.write_error() != 0) {
      lose_device();
      continue;
    }
    if (tx.complete(port, Clock::now())) pump();  // the chunk is on the wire: ask for more
    if (!tx.busy()) {
      bool kicked;
      {
        std::lock_guard<std::mutex> g(h.lock);
        kicked = h.line.kick;
      }
      if (kicked) pump();
    }
  }

  // Closing: the chunk in hand and what the framing was asked to say since
  // (the acknowledgement of the last reply) still go to the device, or the
  // module would repeat that reply to whoever opens the port next.
  const auto give_up = Clock::now() + kCloseFlushLimit;
  bool flushed_kick = false;
  while (Clock::now() < give_up) {
    const long n = tx.write_rest(h.port);
    if (n > 0) continue;
    if (n == -EAGAIN) {
      h.wake.clear();
      wait_port(h.port, h.wake, true, give_up - Clock::now(), false);
      continue;
    }
    if (n < 0) break;
    bool kicked;
    {
      std::lock_guard<std::mutex> g(h.lock);
      kicked = h.line.kick;
    }
    if (!kicked || flushed_kick) break;
    flushed_kick = true;
    pump();
  }
}

// The n of a "COMn" name (any case, optional ":", first seven characters
// only), or 0.
int com_number(const std::string& name) {
  std::string cut = name.substr(0, 7);
  for (char& c : cut) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (cut.size() < 4 || cut.compare(0, 3, "COM") != 0) return 0;
  std::size_t i = 3;
  int n = 0;
  while (i < cut.size() && std::isdigit(static_cast<unsigned char>(cut[i]))) {
    n = n * 10 + (cut[i] - '0');
    ++i;
  }
  if (i == 3) return 0;
  if (i < cut.size() && !(cut[i] == ':' && i + 1 == cut.size())) return 0;
  return n;
}

const char* com_override(int n) { return std::getenv(("TXL_COM" + std::to_string(n)).c_str()); }

}  // namespace

std::string ResolvePortName(const std::string& port_name) {
  // A device path as the system writes it: /dev/ttyS0, \\.\COM12.
  if (!port_name.empty() && (port_name[0] == '/' || port_name.rfind("\\\\", 0) == 0)) return port_name;
  const int n = com_number(port_name);
  if (n <= 0) return {};
  if (const char* path = com_override(n); path != nullptr && *path != '\0') return path;
  return platform::com_port_device(n);
}

const std::vector<std::string>& ListSerialPorts() {
  static std::vector<std::string> port_list;
  port_list.clear();
  const std::vector<int> present = platform::com_port_numbers();
  for (int n = 1; n <= 99 && port_list.size() < kMaxPorts; ++n) {
    const char* path = com_override(n);
    if (std::find(present.begin(), present.end(), n) != present.end() || (path != nullptr && *path != '\0')) {
      port_list.push_back("COM" + std::to_string(n));
    }
  }
  return port_list;
}

void apply_line_settings(LinkHandle& h) { platform::serial_configure(h.port, h.line_settings); }

std::string DescribeOpenFailure(const std::string& port_name, const std::string& device, int error) {
  const int n = com_number(port_name);
  if (device.empty())
    return (n > 0 ? "COM" + std::to_string(n) : port_name) + ": no such port on this machine";
  const std::string port = n > 0 ? "COM" + std::to_string(n) + " (" + device + ")" : device;
  if (error == EBUSY) return port + " is in use by another program";
  return port + ": " + std::strerror(error);
}

LinkHandle* OpenSerialLink(const char* port_name, int net_to_net, const Route& route, int gateway_modbus,
                           const LinkOps& ops, const FramingOps& framing, std::uint8_t protocol_mode) {
  set_open_failure("");
  if (port_name == nullptr || route.count > 8) return nullptr;
  auto h = std::make_unique<LinkHandle>();
  h->net_to_net = net_to_net != 0;
  if (gateway_modbus == 0) {
    h->route = route;
  } else {
    if (route.count > 7) return nullptr;
    h->route.count = static_cast<std::uint16_t>(route.count + 1);
    const std::uint16_t first = route.drops[0];
    h->route.drops[0] = static_cast<std::uint16_t>(first < 100 ? first + 100 : first - 100);
    for (std::size_t i = 0; i < route.count; ++i) h->route.drops[i + 1] = route.drops[i];
    h->read_chunk_size = 258;
    h->write_chunk_size = 258;
  }
  h->line.pool = &h->pool;
  h->link_type = ops.link_type;
  h->ops = &ops;
  h->line.framing = &framing;
  h->line.protocol_mode = protocol_mode;
  if (!h->wake.valid()) return nullptr;

  h->device = ResolvePortName(port_name);
  const int error = h->device.empty() ? ENOENT : platform::serial_open(h->device, h->port);
  if (error != 0) {
    set_open_failure(DescribeOpenFailure(port_name, h->device, error));
    return nullptr;
  }
  h->line_settings = platform::LineSettings{};  // 9600 8E1, CTS output flow control
  if (gateway_modbus != 0) {
    // The kernel's RTS/CTS handshake drives RTS itself; a toggled RTS
    // (RS-485 transceivers) cannot have it.
    h->line_settings.cts_flow = false;
    platform::serial_enable_rts_toggle(h->port);
  }
  apply_line_settings(*h);
  LinkHandle* raw = h.get();
  try {
    h->reader = std::thread(reader_thread, std::ref(*raw));
  } catch (const std::system_error&) {
    platform::serial_close(h->port);
    return nullptr;
  }
  register_handle(raw);
  return h.release();
}

void stop_serial_link(LinkHandle& h) {
  h.stop.store(true);
  h.wake.signal();
  if (h.reader.joinable()) h.reader.join();
  platform::serial_close(h.port);
}

int SendFrame(LinkHandle* handle, LinkBuffer* buffer) {
  {
    std::lock_guard<std::mutex> g(handle->lock);
    // One request is outstanding at a time: a frame still waiting to go out
    // belongs to a request that has failed already.  Sent now it would be a
    // stale command, and kept it would starve the pool.
    handle->pool.release_all(handle->line.transmit_queue);
    handle->line.transmit_queue.push(buffer);
    handle->line.kick = true;
    handle->kicked_at = Clock::now();
  }
  handle->wake.signal();
  return 1;
}

LinkBuffer* WaitForFrame(LinkHandle* handle, int ticks) {
  LinkHandle& h = *handle;
  std::unique_lock<std::mutex> lk(h.lock);
  if (LinkBuffer* b = h.line.receive_queue.pop()) return b;
  if (ticks <= 0) return nullptr;
  int countdown = ticks;
  auto tick_end = Clock::now();
  while (h.line.receive_queue.empty() && countdown-- != 0) {
    const IdleRoutine idle = h.idle;
    void* const argument = h.idle_argument;
    lk.unlock();
    const int go_on = idle == nullptr ? 1 : idle(argument);
    lk.lock();
    if (go_on == 0) {
      set_error(h, "Application idle abort");
      break;
    }
    tick_end += std::chrono::milliseconds(10);
    h.frame_arrived.wait_until(lk, tick_end,
                               [&] { return !h.line.receive_queue.empty() || h.line.end_wait; });
    if (h.line.end_wait) break;
  }
  h.line.end_wait = false;
  return h.line.receive_queue.pop();
}

void FlushLinkQueues(LinkHandle* handle) {
  std::lock_guard<std::mutex> g(handle->lock);
  handle->pool.release_all(handle->line.receive_queue);
  handle->pool.release_all(handle->line.transmit_queue);
}

LinkBuffer* TakeBuffer(LinkHandle& handle) {
  std::lock_guard<std::mutex> g(handle.lock);
  return handle.pool.take();
}

void ReleaseBuffer(LinkHandle& handle, LinkBuffer* buffer) {
  std::lock_guard<std::mutex> g(handle.lock);
  handle.pool.release(buffer);
}

}  // namespace txl::link
