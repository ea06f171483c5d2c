#include "txltest/bytes.h"

#include <cstdio>

namespace txl::txltest {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Bytes unescape(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
      out.push_back('"');
      ++i;
      continue;
    }
    if (c != '\\' || i + 1 == text.size()) {
      out.push_back(static_cast<std::uint8_t>(c));
      continue;
    }
    if (i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      out.push_back(static_cast<std::uint8_t>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
      i += 2;
      continue;
    }
    const char e = text[++i];
    switch (e | 0x20) {
      case 'a':
        out.push_back(7);
        break;
      case 'b':
        out.push_back(8);
        break;
      case 'f':
        out.push_back(12);
        break;
      case 'n':
        out.push_back(10);
        break;
      case 'r':
        out.push_back(13);
        break;
      case 't':
        out.push_back(9);
        break;
      case 'v':
        out.push_back(11);
        break;
      default:
        out.push_back(static_cast<std::uint8_t>(e));
    }
  }
  return out;
}

bool hex_token(std::string_view token, Bytes& out) {
  if (token.empty() || token.size() % 2 != 0) return false;
  Bytes bytes;
  for (std::size_t i = 0; i < token.size(); i += 2) {
    const int hi = hex_digit(token[i]);
    const int lo = hex_digit(token[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  out.insert(out.end(), bytes.begin(), bytes.end());
  return true;
}

std::string as_text(const Bytes& bytes) {
  std::string s;
  for (std::uint8_t b : bytes) {
    if (b == '"' || b == '\\') {
      s += '\\';
      s += static_cast<char>(b);
    } else if (b == '\r') {
      s += "\\r";
    } else if (b == '\n') {
      s += "\\n";
    } else if (b == '\t') {
      s += "\\t";
    } else if (b >= 0x20 && b < 0x7F) {
      s += static_cast<char>(b);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "\\%02X", b);
      s += hex;
    }
  }
  return s;
}

std::string as_hex(const Bytes& bytes) {
  std::string s;
  for (std::uint8_t b : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", b);
    if (!s.empty()) s += ' ';
    s += hex;
  }
  return s;
}

std::string describe(const Bytes& bytes) {
  if (bytes.empty()) return "nothing";
  return "\"" + as_text(bytes) + "\" (" + as_hex(bytes) + ")";
}

}  // namespace txl::txltest
