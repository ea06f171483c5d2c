// Line pacing, the same on every system: character times at the configured
// speed, and PacedWriter (see serial.h for its principles of operation).
#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/serial.h"

namespace txl::platform {
namespace {

// A failed write is retried after this pause.
constexpr auto kWriteRetryPause = std::chrono::milliseconds(50);

}  // namespace

unsigned bits_per_char(const LineSettings& s) {
  return 1 + s.data_bits + (s.parity == Parity::kNone ? 0 : 1) + (s.stop_bits == 2 ? 2 : 1);
}

std::chrono::nanoseconds wire_time(const SerialPort& port, std::size_t bytes) {
  const unsigned baud = port.baud == 0 ? 9600 : port.baud;
  return std::chrono::nanoseconds(static_cast<long long>(bytes) * port.bits_per_char * 1'000'000'000LL /
                                  baud);
}

void PacedWriter::start(const SerialPort& port, std::size_t length, Clock::time_point ready,
                        Clock::time_point now, bool follows_on) {
  length_ = std::min(length, kCapacity);
  follows_on_ = follows_on;
  paced_ = port.pseudo_terminal;
  on_time_ = false;
  written_ = 0;
  busy_ = length_ > 0;
  write_error_ = 0;
  next_write_at_ = ready;
  if (!port.pseudo_terminal || length_ == 0) return;
  // The chunk's wire time starts when its bytes were ready, after the last
  // chunk's, catching up at most one chunk's wire time; its first piece is
  // handed over when that piece's wire time has ended.
  Clock::time_point begin = std::max(wire_free_at_, now - wire_time(port, length_));
  if (!follows_on) begin = std::max(begin, ready);
  wire_free_at_ = begin;
  next_write_at_ = wire_free_at_ + wire_time(port, std::min(length_, piece_));
}

void PacedWriter::set_silence(const SerialPort& port, std::chrono::nanoseconds silence) {
  const auto per_char = wire_time(port, 1);
  const auto fits = per_char.count() > 0 ? static_cast<std::size_t>(silence / 4 / per_char) : kPacedPiece;
  piece_ = std::clamp<std::size_t>(fits, 1, kPacedPiece);
}

PacedWriter::Clock::time_point PacedWriter::wake_at() const {
  const bool last_piece = length_ - written_ <= piece_;
  return paced_ && on_time_ && last_piece ? next_write_at_ - kEarlyWake : next_write_at_;
}

PacedWriter::Clock::time_point PacedWriter::deadline(Clock::time_point now) const {
  if (written_ < length_) {
    const Clock::time_point at = wake_at();
    return now < at ? at : Clock::time_point::max();
  }
  return busy_ ? wire_free_at_ : Clock::time_point::max();
}

std::span<const std::uint8_t> PacedWriter::write(const SerialPort& port, Clock::time_point now) {
  if (!write_due(now)) return {};
  std::size_t count = length_ - written_;
  if (port.pseudo_terminal) {
    count = std::min(count, piece_);
    // Woken early for a piece that is to be on time: not a moment before
    // its wire time has ended.
    while (now < next_write_at_) {
      std::this_thread::yield();
      now = Clock::now();
    }
  }
  const long n = serial_write(port, bytes_ + written_, count);
  if (n <= 0) {
    if (n != -EAGAIN) {
      next_write_at_ = now + kWriteRetryPause;
      write_error_ = n < 0 ? static_cast<int>(-n) : EIO;
    }
    return {};
  }
  write_error_ = 0;
  const std::size_t moved = static_cast<std::size_t>(n);
  const std::span<const std::uint8_t> sent(bytes_ + written_, moved);
  written_ += moved;
  if (port.pseudo_terminal) {
    // The piece's wire time has ended; the next piece is due when its own
    // has, counted from there and not from now, so a late wake-up is caught up.
    wire_free_at_ += wire_time(port, moved);
    if (written_ < length_)
      next_write_at_ = wire_free_at_ + wire_time(port, std::min(length_ - written_, piece_));
    return sent;
  }
  // The first bytes of a chunk start the wire time, unless the chunk
  // follows on from the last.
  const Clock::time_point base = follows_on_ ? std::max(wire_free_at_, now - wire_time(port, length_)) : now;
  wire_free_at_ = std::max(wire_free_at_, base) + wire_time(port, moved);
  next_write_at_ = now;
  return sent;
}

long PacedWriter::write_rest(const SerialPort& port) {
  if (written_ >= length_) return 0;
  const long n = serial_write(port, bytes_ + written_, length_ - written_);
  if (n > 0) written_ += static_cast<std::size_t>(n);
  return n;
}

bool PacedWriter::complete(const SerialPort& port, Clock::time_point now) {
  if (!busy_ || written_ < length_ || now < wire_free_at_) return false;
  if (const std::size_t pending = serial_output_pending(port); pending > 0) {
    wire_free_at_ = now + wire_time(port, pending);
    return false;
  }
  busy_ = false;
  return true;
}

}  // namespace txl::platform
