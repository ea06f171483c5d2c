// Terminal input decoding; see key_decoder.h.
#include "platform/key_decoder.h"

#include "platform/console_cp437.h"

namespace txl::platform {
namespace {

RawKey Extended(std::uint8_t second) {
  const bool function_key = second >= scan::kF1 && second <= scan::kF10;
  return RawKey{function_key ? kExtendedPrefix : kExtendedPrefixE0, second};
}

// The Ctrl form of a cursor-block key, where the PC console has one.
std::uint8_t WithCtrl(std::uint8_t second) {
  switch (second) {
    case scan::kHome:
      return scan::kCtrlHome;
    case scan::kEnd:
      return scan::kCtrlEnd;
    case scan::kLeft:
      return scan::kCtrlLeft;
    case scan::kRight:
      return scan::kCtrlRight;
    case scan::kPageUp:
      return scan::kCtrlPageUp;
    case scan::kPageDown:
      return scan::kCtrlPageDown;
    default:
      return second;
  }
}

// Second code for a letter ending CSI or SS3, 0 when unknown.
std::uint8_t LetterKey(char final) {
  switch (final) {
    case 'A':
      return scan::kUp;
    case 'B':
      return scan::kDown;
    case 'C':
      return scan::kRight;
    case 'D':
      return scan::kLeft;
    case 'H':
      return scan::kHome;
    case 'F':
      return scan::kEnd;
    case 'P':
      return scan::kF1;
    case 'Q':
      return scan::kF1 + 1;
    case 'R':
      return scan::kF1 + 2;
    case 'S':
      return scan::kF1 + 3;
    default:
      return 0;
  }
}

// Second code for "ESC [ n ~" (VT220 numbering), 0 when unknown.
std::uint8_t TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return scan::kHome;
    case 2:
      return scan::kIns;
    case 3:
      return scan::kDel;
    case 4:
    case 8:
      return scan::kEnd;
    case 5:
      return scan::kPageUp;
    case 6:
      return scan::kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<std::uint8_t>(scan::kF1 + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<std::uint8_t>(scan::kF1 + n - 12);
    case 23:
      return scan::kF11;
    case 24:
      return scan::kF12;
    default:
      return 0;
  }
}

enum class Parse { kIncomplete, kKey, kUnknown };

// Parses the escape sequence at the start of `s` (s[0] is ESC, s[1] is '['
// or 'O').  Sets `length` to the bytes it spans.
Parse ParseSequence(const std::string& s, RawKey& key, std::size_t& length) {
  constexpr std::size_t kLongest = 32;
  const bool csi = s[1] == '[';
  if (csi && s.size() >= 3 && s[2] == '[') {  // Linux console F1 to F5
    if (s.size() < 4) return Parse::kIncomplete;
    length = 4;
    if (s[3] < 'A' || s[3] > 'E') return Parse::kUnknown;
    key = Extended(static_cast<std::uint8_t>(scan::kF1 + s[3] - 'A'));
    return Parse::kKey;
  }
  std::size_t i = 2;
  bool private_params = false;
  int params[2] = {0, 0};
  int param_count = 0;
  while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      if (param_count == 0) param_count = 1;
      if (param_count <= 2 && params[param_count - 1] < 10000)
        params[param_count - 1] = params[param_count - 1] * 10 + (c - '0');
    } else if (c == ';') {
      param_count = param_count == 0 ? 2 : param_count + 1;
    } else {
      private_params = true;  // '<', '=', '>', '?', ':': reports, mouse
    }
    ++i;
  }
  while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
  if (i >= s.size()) {
    if (i >= kLongest) {
      length = i;
      return Parse::kUnknown;
    }
    return Parse::kIncomplete;
  }
  const char final = s[i];
  if (final < 0x40 || final > 0x7E) {  // a control byte cuts the sequence
    length = i;
    return Parse::kUnknown;
  }
  length = i + 1;
  if (private_params) return Parse::kUnknown;
  if (!csi && final == 'M') {  // keypad ENTER in application mode
    key = RawKey{13, 0};
    return Parse::kKey;
  }
  const int modifier = param_count >= 2 ? params[1] : 0;
  bool ctrl = modifier > 1 && ((modifier - 1) & 4) != 0;
  std::uint8_t second = 0;
  if (csi && (final == '~' || final == '^' || final == '@' || final == '$')) {
    second = TildeKey(params[0]);
    if (final == '^' || final == '@') ctrl = true;  // rxvt's Ctrl forms
  } else {
    second = LetterKey(final);
  }
  if (second == 0) return Parse::kUnknown;
  key = Extended(ctrl ? WithCtrl(second) : second);
  return Parse::kKey;
}

}  // namespace

void KeyDecoder::Feed(const std::uint8_t* bytes, std::size_t count) {
  pending_.append(reinterpret_cast<const char*>(bytes), count);
}

bool KeyDecoder::Next(RawKey& key, bool flush) {
  while (!pending_.empty()) {
    const auto b = static_cast<std::uint8_t>(pending_[0]);
    if (b != 0x1B) {
      if (b < 0x80) {
        pending_.erase(0, 1);
        key = RawKey{b == 0x7F ? std::uint8_t{8} : b, 0};  // DEL is the Backspace key
        return true;
      }
      const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (pending_.size() < length && !flush) return false;
      char32_t code_point = length == 4 ? b & 0x07 : length == 3 ? b & 0x0F : b & 0x1F;
      bool valid = length > 1 && pending_.size() >= length;
      for (std::size_t i = 1; valid && i < length; ++i) {
        const auto c = static_cast<std::uint8_t>(pending_[i]);
        valid = (c & 0xC0) == 0x80;
        code_point = (code_point << 6) | (c & 0x3F);
      }
      pending_.erase(0, valid ? length : 1);
      key = RawKey{valid ? UnicodeToCp437(code_point) : std::uint8_t{'?'}, 0};
      return true;
    }
    if (pending_.size() == 1) {
      if (!flush) return false;
      pending_.clear();
      key = RawKey{27, 0};
      return true;
    }
    if (pending_[1] == '[' || pending_[1] == 'O') {
      std::size_t length = 0;
      switch (ParseSequence(pending_, key, length)) {
        case Parse::kIncomplete:
          if (!flush) return false;
          break;  // give up: deliver the ESC alone
        case Parse::kKey:
          pending_.erase(0, length);
          return true;
        case Parse::kUnknown:
          pending_.erase(0, length);
          continue;
      }
    }
    pending_.erase(0, 1);  // ESC followed by an ordinary byte (an Alt key)
    key = RawKey{27, 0};
    return true;
  }
  return false;
}

}  // namespace txl::platform
