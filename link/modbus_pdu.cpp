// Modbus requests and replies as bytes: the function 3 and 16 PDUs, the
// checks of a serial slave's reply and of a Modbus TCP reply, and the texts
// for exception codes and socket errors.  Nothing here touches a line or a
// socket.
#include <array>
#include <cctype>
#include <cstdio>
#include <iterator>

#include "link/error_tables.h"
#include "link/modbus.h"

namespace txl::link::modbus {
namespace {

std::uint8_t high(unsigned value) { return static_cast<std::uint8_t>(value >> 8 & 0xFF); }
std::uint8_t low(unsigned value) { return static_cast<std::uint8_t>(value & 0xFF); }

// Function code, data address (register − 1, modulo 2^16) and count.
std::size_t put_range(std::uint8_t* pdu, std::uint8_t function, int first, int count) {
  const unsigned address = static_cast<unsigned>(first - 1) & 0xFFFF;
  pdu[0] = function;
  pdu[1] = high(address);
  pdu[2] = low(address);
  pdu[3] = high(static_cast<unsigned>(count));
  pdu[4] = low(static_cast<unsigned>(count));
  return 5;
}

// The byte count a reply for `count` registers carries: 2 × count in one
// byte, so a block of 128 registers says 0.
unsigned byte_count_for(int count) { return 2u * static_cast<unsigned>(count) & 0xFF; }

void copy_values(const std::uint8_t* bytes, int count, std::uint16_t* words) {
  for (int i = 0; i < count; ++i) words[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
}

std::string format(const char* pattern, unsigned a, unsigned b = 0) {
  char text[kErrorTextSize];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

// "Modbus error reply %u " followed by the exception's name, if it has one.
std::string serial_exception_text(std::span<const std::uint8_t> pdu) {
  const unsigned code = pdu.size() >= 2 ? pdu[1] : 0;
  std::string text = format("Modbus error reply %u ", code);
  if (const char* name = modbus_exception_name(code)) text += name;
  return text;
}

struct SocketError {
  int code;
  const char* text;
  bool reconnect;
};

constexpr std::array<SocketError, 10> kSocketErrors{{
    {10014, "Buffer overflow or protection fault", false},
    {10038, "Handle corruption S", false},
    {10040, "Reply message too large", false},
    {10050, "The network subsystem has failed", false},
    {10052, "Connection broken by keep-alive failure", true},
    {10053, "Circuit terminated by time-out or failure", true},
    {10054, "Circuit reset by peer", true},
    {10057, "The socket is not connected", true},
    {10060, "Connection dropped by network or peer failure", true},
    {10093, "WSAStartup not initialized", false},
}};

const SocketError* find_socket_error(int code) {
  for (const SocketError& e : kSocketErrors) {
    if (e.code == code) return &e;
  }
  return nullptr;
}

}  // namespace

std::size_t build_read_request(std::uint8_t* pdu, int first, int count) {
  return put_range(pdu, kReadHolding, first, count);
}

std::size_t build_write_request(std::uint8_t* pdu, int first, int count, const std::uint16_t* words) {
  std::size_t n = put_range(pdu, kWriteMultiple, first, count);
  pdu[n++] = static_cast<std::uint8_t>(byte_count_for(count));
  for (int i = 0; i < count; ++i) {
    pdu[n++] = high(words[i]);
    pdu[n++] = low(words[i]);
  }
  return n;
}

int check_serial_read_reply(std::uint8_t slave, std::uint8_t address, std::span<const std::uint8_t> pdu,
                            int count, std::uint16_t* words, std::string& error) {
  const std::uint8_t function = pdu.empty() ? 0 : pdu[0];
  if (address != slave) {
    error = "Read reply had wrong drop";
  } else if ((function & kExceptionBit) != 0) {
    error = serial_exception_text(pdu);
  } else if (function == kReadHolding) {
    const unsigned byte_count = pdu.size() >= 2 ? pdu[1] : 0;
    if (byte_count != byte_count_for(count)) {
      error = format("Reply length %u doesn't match query %u", byte_count, static_cast<unsigned>(count));
    } else if (pdu.size() != 2u * static_cast<unsigned>(count) + 2) {
      error = "Read reply was wrong size";
    } else {
      copy_values(pdu.data() + 2, count, words);
      return count;
    }
  } else {
    error = "Read reply had wrong opcode";
  }
  return 0;
}

int check_serial_write_reply(std::uint8_t slave, std::uint8_t address, std::span<const std::uint8_t> pdu,
                             int count, std::string& error) {
  const std::uint8_t function = pdu.empty() ? 0 : pdu[0];
  if (address != slave) {
    error = "Write reply had wrong drop";
  } else if ((function & kExceptionBit) != 0) {
    error = serial_exception_text(pdu);
  } else if (pdu.size() != 5) {
    error = "Write reply was wrong size";
  } else if (function == kWriteMultiple) {
    return count;
  } else {
    error = "Write reply had wrong opcode";
  }
  return 0;
}

std::size_t build_tcp_request(std::uint8_t* frame, std::uint16_t transaction, std::uint8_t unit,
                              std::uint8_t function, int first, int count, const std::uint16_t* words) {
  std::uint8_t* pdu = frame + kTcpHeaderSize + 1;
  const std::size_t pdu_length = function == kWriteMultiple ? build_write_request(pdu, first, count, words)
                                                            : build_read_request(pdu, first, count);
  const std::size_t rest = pdu_length + 1;  // 6 for a read, 7 + 2 × N for a write
  frame[0] = high(transaction);
  frame[1] = low(transaction);
  frame[2] = 0;
  frame[3] = 0;
  frame[4] = high(static_cast<unsigned>(rest));
  frame[5] = low(static_cast<unsigned>(rest));
  frame[6] = unit;
  return kTcpHeaderSize + rest;
}

bool tcp_reply_is_older(std::uint16_t reply, std::uint16_t current) {
  const auto behind = static_cast<std::uint16_t>(current - reply);
  return behind != 0 && behind < 0x8000;
}

int check_tcp_reply(std::span<const std::uint8_t> frame, std::uint8_t unit, std::uint8_t function, int count,
                    std::uint16_t* words, std::string& error) {
  // Bytes past the end of a short frame read as 0, which no check accepts.
  auto at = [&](std::size_t i) -> unsigned { return i < frame.size() ? frame[i] : 0; };
  if (at(6) != unit) {
    error = "Reply drop doesn't match query";
  } else if (at(7) == static_cast<unsigned>(function + kExceptionBit)) {
    const unsigned code = at(8);
    const char* name = modbus_exception_name(code);
    error = name != nullptr ? std::string(name) : format("Modbus error reply %u", code);
  } else if (at(7) != function) {
    error = "Reply opcode doesn't match query";
  } else if (function == kReadHolding) {
    const unsigned byte_count = at(8);
    const std::size_t received = frame.size() > 9 ? frame.size() - 9 : 0;
    if (byte_count != byte_count_for(count)) {
      error = format("Reply length %u doesn't match query %u", byte_count, static_cast<unsigned>(count));
    } else if (received < 2u * static_cast<unsigned>(count)) {
      // The header's length field cut the values short.
      error = format("Reply length %u doesn't match query %u", static_cast<unsigned>(received),
                     static_cast<unsigned>(count));
    } else {
      copy_values(frame.data() + 9, count, words);
      return 1;
    }
  } else {
    return 1;
  }
  return 0;
}

const char* socket_error_text(int code) {
  const SocketError* e = find_socket_error(code);
  return e != nullptr ? e->text : nullptr;
}

bool socket_error_reconnects(int code) {
  const SocketError* e = find_socket_error(code);
  return e != nullptr && e->reconnect;
}

std::optional<std::uint32_t> parse_dotted_address(const std::string& host) {
  std::uint32_t address = 0;
  std::size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= host.size() || host[i] != '.') return std::nullopt;
      ++i;
    }
    if (i >= host.size() || !std::isdigit(static_cast<unsigned char>(host[i]))) return std::nullopt;
    unsigned value = 0;
    while (i < host.size() && std::isdigit(static_cast<unsigned char>(host[i]))) {
      value = (value * 10 + static_cast<unsigned>(host[i] - '0')) & 0xFF;  // each number modulo 256
      ++i;
    }
    address = address << 8 | value;
  }
  if (i != host.size()) return std::nullopt;
  return address;
}

}  // namespace txl::link::modbus
