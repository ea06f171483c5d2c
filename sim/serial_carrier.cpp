// See serial_carrier.h for the principles of operation.
#include "sim/serial_carrier.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <system_error>

#include "link/link.h"
#include "link/serial_driver.h"
#include "sim/pty_link.h"
#include "sim/shared_port.h"

namespace txl::sim {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kPoolBuffers = 4;
constexpr auto kRetryPause = std::chrono::milliseconds(50);

struct HeldByte {
  Clock::time_point due;
  std::uint8_t byte;
};

// The route characters as text; one with bit 7 set (Net-to-Net) is shown
// after a '^'.
std::string route_text(const link::LinkBuffer& b) {
  std::string s;
  for (std::size_t i = 0; i < link::kAddressAreaSize && b.address[i] != 0xFF; ++i) {
    if (b.address[i] & 0x80) s += '^';
    s += static_cast<char>(b.address[i] & 0x7F);
  }
  return s;
}

class Carrier {
 public:
  Carrier(SimContext& ctx, const SerialSlave& slave)
      : ctx_(ctx),
        slave_(slave),
        pool_(kPoolBuffers),
        faults_in_(ctx.options.faults),
        faults_out_(make_out_spec(ctx.options.faults)) {
    line_.framing = slave.framing;
    line_.pool = &pool_;
    settings_.baud = ctx.options.baud;
    settings_.data_bits = ctx.options.data_bits;
    settings_.parity = ctx.options.parity == 'N'   ? platform::Parity::kNone
                       : ctx.options.parity == 'O' ? platform::Parity::kOdd
                                                   : platform::Parity::kEven;
    settings_.stop_bits = ctx.options.stop_bits;
    settings_.cts_flow = false;  // a module answers whatever its peer's RTS says
    interval_ = std::chrono::milliseconds(link::read_interval_for(static_cast<int>(settings_.baud)));
    if (slave.setup != nullptr) slave.setup(line_, ctx);
  }

  int run();

 private:
  bool open_pseudo_terminal(platform::SerialHandle& keepalive, std::string& where);
  bool open_device(std::string& where);
  static FaultSpec make_out_spec(FaultSpec spec) {
    spec.seed ^= 0x9E3779B9u;  // the other direction draws its own sequence
    return spec;
  }
  void take_input(Clock::time_point now);
  void feed_due(Clock::time_point now);
  void serve_frames();
  void end_frame();
  void gather(Clock::time_point now);
  void send(Clock::time_point now);

  SimContext& ctx_;
  const SerialSlave& slave_;
  link::BufferPool pool_;
  link::SerialLine line_;
  Faults faults_in_;
  Faults faults_out_;
  platform::LineSettings settings_;
  // The pseudo-terminal's master side, or the --device port, with the
  // speed and format it paces at.
  platform::SerialPort port_;
  std::chrono::milliseconds interval_;
  platform::PseudoTerminal pty_;

  std::deque<HeldByte> input_;
  Clock::time_point input_held_until_{};
  bool heard_ = false;
  Clock::time_point silence_at_{};
  Clock::time_point read_pause_until_{};

  platform::PacedWriter tx_;
  // The framing may have had more to send when the last chunk was gathered
  // (the chunk was full, or ended with a frame).
  bool more_to_say_ = false;
};

void Carrier::take_input(Clock::time_point now) {
  std::uint8_t buf[258];
  const long n = platform::serial_read(port_, buf, sizeof buf);
  if (n <= 0) {
    // EIO while no peer has the slave open is kept away by the keep-alive
    // descriptor; anything else: pause and try again.
    if (n != -EAGAIN) read_pause_until_ = now + kRetryPause;
    return;
  }
  if (ctx_.program_port != nullptr && ctx_.program_port->owned()) {
    const std::span<const std::uint8_t> bytes(buf, static_cast<std::size_t>(n));
    ctx_.log.bytes("rx for the program", bytes);
    ctx_.program_port->received(bytes);
    return;
  }
  ctx_.log.bytes("rx", std::span<const std::uint8_t>(buf, static_cast<std::size_t>(n)));
  for (long i = 0; i < n; ++i) {
    std::uint8_t b = buf[i];
    switch (faults_in_.next(b)) {
      case FaultAction::kDrop:
        continue;
      case FaultAction::kDelay:
        input_held_until_ =
            std::max(input_held_until_, now) + std::chrono::milliseconds(faults_in_.spec().delay_ms);
        break;
      case FaultAction::kCorrupt:
      case FaultAction::kPass:
        break;
    }
    input_.push_back({std::max(now, input_held_until_), b});
  }
}

void Carrier::feed_due(Clock::time_point now) {
  bool fed = false;
  while (!input_.empty() && input_.front().due <= now) {
    const std::uint8_t b = input_.front().byte;
    input_.pop_front();
    if (!ctx_.options.silent) slave_.framing->receive_byte(line_, b);
    fed = true;
  }
  if (fed) {
    heard_ = true;
    silence_at_ = now + interval_;
  }
}

void Carrier::serve_frames() {
  while (link::LinkBuffer* request = line_.receive_queue.pop()) {
    ctx_.log.bytes(std::string(slave_.name) + " request route=" + route_text(*request),
                   std::span<const std::uint8_t>(request->data.data(), request->length));
    link::LinkBuffer* reply = pool_.take();
    if (reply != nullptr && slave_.serve(ctx_, *request, *reply)) {
      ctx_.log.bytes(std::string(slave_.name) + " reply route=" + route_text(*reply),
                     std::span<const std::uint8_t>(reply->data.data(), reply->length));
      line_.transmit_queue.push(reply);
      line_.kick = true;
    } else {
      pool_.release(reply);
    }
    pool_.release(request);
  }
}

// The line fell silent for the inter-byte interval after some bytes.
void Carrier::end_frame() {
  heard_ = false;
  if (slave_.framing->end_of_read == nullptr || ctx_.options.silent) return;
  slave_.framing->end_of_read(line_);
  serve_frames();
}

void Carrier::gather(Clock::time_point now) {
  if (ctx_.options.silent || tx_.busy()) return;
  if (ctx_.program_port != nullptr) {  // what the program sent goes out as it is
    if (const std::size_t n = ctx_.program_port->take(tx_.data(), slave_.chunk_size); n > 0) {
      tx_.start(port_, n, now, now);
      return;
    }
  }
  line_.kick = false;
  line_.tx_chunk_end = false;
  std::size_t n = 0;
  bool delayed = false;
  while (n < slave_.chunk_size && !line_.tx_chunk_end) {
    const unsigned v = slave_.framing->transmit_byte(line_);
    if (v >= 256) break;
    std::uint8_t b = static_cast<std::uint8_t>(v);
    switch (faults_out_.next(b)) {
      case FaultAction::kDrop:
        continue;
      case FaultAction::kDelay:
        delayed = true;
        break;
      case FaultAction::kCorrupt:
      case FaultAction::kPass:
        break;
    }
    tx_.data()[n++] = b;
  }
  tx_.start(port_, n, delayed ? now + std::chrono::milliseconds(faults_out_.spec().delay_ms) : now, now,
            more_to_say_ && !delayed);
  more_to_say_ = n == slave_.chunk_size || line_.tx_chunk_end;
  if (!more_to_say_ || line_.tx_chunk_end) tx_.end_on_time();
}

void Carrier::send(Clock::time_point now) {
  const std::span<const std::uint8_t> sent = tx_.write(port_, now);
  if (!sent.empty()) ctx_.log.bytes("tx", sent);
}

// A pseudo-terminal of the module's own, and the --link symlink to it.
bool Carrier::open_pseudo_terminal(platform::SerialHandle& keepalive, std::string& where) {
  if (const int e = platform::open_pseudo_terminal(pty_, keepalive); e != 0) {
    std::fprintf(stderr, "txlsim: cannot open a pseudo-terminal: %s\n",
                 std::generic_category().message(e).c_str());
    return false;
  }
  port_.handle = pty_.master;
  port_.pseudo_terminal = true;
  port_.baud = settings_.baud;
  port_.bits_per_char = platform::bits_per_char(settings_);
  const std::string& link_path = ctx_.options.link_path;
  if (!link_path.empty()) {
    if (const std::string err = make_link(link_path, pty_.slave_path); !err.empty()) {
      std::fprintf(stderr, "txlsim: %s\n", err.c_str());
      platform::close_serial_handle(pty_.master);
      platform::close_serial_handle(keepalive);
      return false;
    }
  }
  where = pty_.slave_path;
  return true;
}

// An existing port (--device), named as the link layer names ports: held
// exclusively, which keeps a second module off it.
bool Carrier::open_device(std::string& where) {
  const std::string& name = ctx_.options.device;
  const std::string device = link::ResolvePortName(name);
  int e = device.empty() ? ENOENT : platform::serial_open(device, port_);
  if (e == 0 && (e = platform::serial_configure(port_, settings_)) != 0) platform::serial_close(port_);
  if (e != 0) {
    std::fprintf(stderr, "txlsim: %s\n", link::DescribeOpenFailure(name, device, e).c_str());
    return false;
  }
  where = name;
  return true;
}

int Carrier::run() {
  platform::set_precise_timers();
  platform::SerialHandle keepalive;
  std::string where;
  const bool device = !ctx_.options.device.empty();
  if (!(device ? open_device(where) : open_pseudo_terminal(keepalive, where))) return 1;
  tx_.set_silence(port_, interval_);
  ctx_.log.note(std::string("serving ") + slave_.name + " on " + where);
  ctx_.announce(where);

  while (!ctx_.stop_requested()) {
    const auto now = Clock::now();
    auto deadline = Clock::time_point::max();
    if (!input_.empty()) deadline = std::min(deadline, input_.front().due);
    if (heard_) deadline = std::min(deadline, silence_at_);
    deadline = std::min(deadline, tx_.deadline(now));
    const bool reading = now >= read_pause_until_;
    if (!reading) deadline = std::min(deadline, read_pause_until_);
    std::chrono::nanoseconds timeout(-1);
    if (deadline != Clock::time_point::max()) timeout = std::max(deadline - now, std::chrono::nanoseconds(0));
    // While the program owns the port, what it sends is looked for every 5 ms.
    if (ctx_.program_port != nullptr && ctx_.program_port->owned() &&
        (timeout.count() < 0 || timeout > std::chrono::milliseconds(5)))
      timeout = std::chrono::milliseconds(5);
    const platform::PortEvents ev =
        platform::wait_port(port_, ctx_.stop_event, tx_.write_due(now), timeout, reading);
    if (ev.woken) break;

    auto t = Clock::now();
    // The silence is judged before what arrived since is read: bytes that
    // came after it belong to the next frame, however late they are read.
    if (heard_ && t >= silence_at_ && input_.empty()) end_frame();
    if (reading && (ev.readable || ev.hangup)) take_input(t);
    feed_due(t);
    serve_frames();
    tx_.complete(port_, t);
    gather(t);
    send(t);
  }

  if (device) {
    platform::serial_close(port_);
    return 0;
  }
  if (!ctx_.options.link_path.empty()) {
    std::error_code ec;
    std::filesystem::remove(ctx_.options.link_path, ec);
  }
  platform::close_serial_handle(pty_.master);
  platform::close_serial_handle(keepalive);
  return 0;
}

}  // namespace

int run_serial_slave(SimContext& context, const SerialSlave& slave) {
  Carrier carrier(context, slave);
  return carrier.run();
}

}  // namespace txl::sim
