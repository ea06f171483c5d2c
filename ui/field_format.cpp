// Display and input formats of the typed fields: FormatField and ParseField.
//
// Each value type has one display format and one rule for the text it
// accepts.  Parsing never writes a value it has not fully accepted, and
// every number is range-checked against its storage, so a typed value
// cannot wrap into a different one.  Fixed-point values are stored scaled
// (12.3 in hundredths is 1230); a negative fixed-point value is shown with
// its sign even when its whole part is 0 ("-0.50").
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/clock.h"
#include "ui/form.h"

namespace txl::ui {
namespace {

constexpr char kStates[] =
    "AKALARAZCACTCODCDEFLGAHIIAIDILINKSKYLAMAMDMEMIMNMOMSMTNCNDNENHNJNMNVNYOHOKORPARISCSDTNTXUTVAVTWAWIWVWY";
static_assert(sizeof kStates - 1 == 51 * 2);

template <typename T>
T Load(const void* value) {
  T v;
  std::memcpy(&v, value, sizeof v);
  return v;
}

template <typename T>
void Store(void* value, T v) {
  std::memcpy(value, &v, sizeof v);
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string DigitsOf(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (IsDigit(c)) digits += c;
  return digits;
}

// All of `digits` as a number no larger than `limit`.
bool ParseDigits(std::string_view digits, std::uint64_t limit, std::uint64_t& out) {
  if (digits.empty()) return false;
  std::uint64_t v = 0;
  for (char c : digits) {
    if (!IsDigit(c)) return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > limit) return false;
  }
  out = v;
  return true;
}

// A decimal integer, optionally led by '-' when `low` is negative, within
// [low, high].
bool ParseInteger(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& out) {
  text = Trim(text);
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) {
    if (low >= 0) return false;
    text.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  const auto limit = static_cast<std::uint64_t>(negative ? -low : high);
  if (!ParseDigits(text, limit, magnitude)) return false;
  out = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

// A fixed-point number with up to `decimals` fraction digits, stored times
// 10^decimals.  `trailing_point` accepts "12." as 12.
bool ParseFixed(std::string_view text, int decimals, bool is_signed, bool trailing_point, std::int64_t& out) {
  text = Trim(text);
  bool negative = false;
  if (is_signed && !text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (point != std::string_view::npos && fraction.empty() && !trailing_point) return false;
  if (fraction.size() > static_cast<std::size_t>(decimals)) return false;
  std::int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const std::int64_t limit =
      is_signed ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::uint32_t>::max();
  std::uint64_t w = 0;
  if (!ParseDigits(whole, static_cast<std::uint64_t>(limit), w)) return false;
  std::uint64_t f = 0;
  if (!fraction.empty() && !ParseDigits(fraction, 99999, f)) return false;
  for (std::size_t i = fraction.size(); i < static_cast<std::size_t>(decimals); ++i) f *= 10;
  const std::int64_t magnitude = static_cast<std::int64_t>(w) * scale + static_cast<std::int64_t>(f);
  if (magnitude > limit + (negative ? 1 : 0)) return false;
  out = negative ? -magnitude : magnitude;
  return true;
}

std::string FormatFixed(std::int64_t value, int decimals) {
  std::int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const std::int64_t magnitude = value < 0 ? -value : value;
  char text[40];
  std::snprintf(text, sizeof text, "%s%lld.%0*lld", value < 0 ? "-" : "",
                static_cast<long long>(magnitude / scale), decimals,
                static_cast<long long>(magnitude % scale));
  return text;
}

std::string Printf(const char* format, auto... arguments) {
  char text[64];
  std::snprintf(text, sizeof text, format, arguments...);
  return text;
}

// A zero-terminated text of at most `width` characters.
std::string_view TextOf(const void* value, int width) {
  const char* text = static_cast<const char*>(value);
  return std::string_view(text, strnlen(text, width > 0 ? static_cast<std::size_t>(width) : 0));
}

void StoreText(void* value, std::string_view text, int width) {
  const std::size_t room = width > 0 ? static_cast<std::size_t>(width) : 0;
  std::memset(value, 0, room + 1);
  std::memcpy(value, text.data(), text.size() < room ? text.size() : room);
}

bool AllOf(std::string_view text, const char* members) {
  for (char c : text)
    if (!IsDigit(c) && std::strchr(members, c) == nullptr) return false;
  return !text.empty();
}

constexpr int kDaysBefore[2][12] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
                                    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};
constexpr int kMonthLength[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool ParseDate(std::string_view text, std::uint32_t& out) {
  const std::string d = DigitsOf(text);
  if (d.size() != 6) return false;
  const int month = (d[0] - '0') * 10 + (d[1] - '0');
  const int day = (d[2] - '0') * 10 + (d[3] - '0');
  const int yy = (d[4] - '0') * 10 + (d[5] - '0');
  if (month < 1 || month > 12 || day < 1 || day > kMonthLength[month - 1] || yy < 89 || yy > 99) return false;
  const std::uint32_t days =
      static_cast<std::uint32_t>(yy * 365 + (yy - 69) / 4 + kDaysBefore[yy % 4 == 0][month - 1] + day);
  out = (days - 25551u) * 86400u;
  return true;
}

bool ParseTime(std::string_view text, int width, std::uint32_t& out) {
  const std::string d = DigitsOf(text);
  if (d.size() != 4 && d.size() != 6) return false;
  auto pair = [&d](std::size_t i) { return (d[i] - '0') * 10 + (d[i + 1] - '0'); };
  const int hours = pair(0), minutes = pair(2);
  const int seconds = d.size() == 6 && width >= 6 ? pair(4) : 0;
  if (hours > 23 || minutes > 59 || seconds > 59) return false;
  out = static_cast<std::uint32_t>(hours * 3600 + minutes * 60 + seconds);
  return true;
}

}  // namespace

bool FormatField(std::string& text, const void* value, int type_code, int width) {
  text.clear();
  const int t = type_code < 0 ? -type_code : type_code;
  switch (t) {
    case type::kText:
    case type::kDigitsAndDashes:
    case type::kDigits:
    case type::kDialString:
      text = TextOf(value, width);
      return true;
    case type::kUnsigned16:
      text = Printf("%hu", Load<std::uint16_t>(value));
      return true;
    case type::kUnsigned32:
    case type::kUnsignedLong:
      text = Printf("%u", Load<std::uint32_t>(value));
      return true;
    case type::kSigned16:
      text = Printf("%hd", Load<std::int16_t>(value));
      return true;
    case type::kSigned32:
    case type::kSignedLong:
      text = Printf("%d", Load<std::int32_t>(value));
      return true;
    case type::kHundredths:
      text = FormatFixed(Load<std::uint32_t>(value), 2);
      return true;
    case type::kSignedHundredths:
      text = FormatFixed(Load<std::int32_t>(value), 2);
      return true;
    case type::kTenths:
      text = FormatFixed(Load<std::uint32_t>(value), 1);
      return true;
    case type::kTenThousandths:
      text = FormatFixed(Load<std::uint32_t>(value), 4);
      return true;
    case type::kSignedTenths:
      text = FormatFixed(Load<std::int32_t>(value), 1);
      return true;
    case type::kSignedThousandths:
      text = FormatFixed(Load<std::int32_t>(value), 3);
      return true;
    case type::kThousandths:
      text = FormatFixed(Load<std::uint32_t>(value), 3);
      return true;
    case type::kPhoneText: {
      const std::string_view digits = TextOf(value, 10);
      if (digits.size() == 10) {
        text = Printf("(%3.3s)%3.3s-%4.4s", digits.data(), digits.data() + 3, digits.data() + 6);
      } else if (digits.size() == 7) {
        text = Printf("() %3.3s-%4.4s", digits.data(), digits.data() + 3);
      } else {
        return false;
      }
      return true;
    }
    case type::kDate: {
      // Dates are stored as midnight UTC, so they are shown in UTC: a local
      // time zone west of Greenwich would show the day before.
      const std::time_t seconds = Load<std::uint32_t>(value);
      std::tm parts{};
      if (!platform::UtcTime(seconds, parts)) return false;
      char shown[16];
      std::strftime(shown, sizeof shown, "%m/%d/%y", &parts);
      text = shown;
      return true;
    }
    case type::kZip: {
      const std::uint32_t v = Load<std::uint32_t>(value);
      if (v >= 512 && v < 100000) {
        text = Printf("%05u", v);
      } else if (v >= 2097152 && v < 1000000000) {
        text = Printf("%05u-%04u", v / 10000, v % 10000);
      }
      return true;
    }
    case type::kState: {
      const std::uint16_t v = Load<std::uint16_t>(value);
      if (v < 1 || v > 51) return false;
      text.assign(kStates + 2 * (v - 1), 2);
      return true;
    }
    case type::kNineDigitText: {
      const std::string_view digits = TextOf(value, 9);
      if (digits.size() != 9) return false;
      text = Printf("%3.3s-%2.2s-%4.4s", digits.data(), digits.data() + 3, digits.data() + 5);
      return true;
    }
    case type::kNineDigits: {
      const std::uint32_t v = Load<std::uint32_t>(value);
      text = Printf("%02u-%03u-%04u", v / 10000000, v / 10000 % 1000, v % 10000);
      return true;
    }
    case type::kTimeOfDay: {
      const std::uint32_t v = Load<std::uint32_t>(value);
      text = Printf("%02u", v / 3600);
      if (width >= 5) text += Printf(":%02u", v / 60 % 60);
      if (width >= 8) text += Printf(":%02u", v % 60);
      return true;
    }
    case type::kPhone7: {
      const std::uint32_t v = Load<std::uint32_t>(value);
      text = Printf("%03u-%04u", v / 10000, v % 10000);
      return true;
    }
    case type::kNumberList: {
      const auto& list = *static_cast<const NumberList*>(value);
      const int count = list.count > 8 ? 8 : list.count;
      for (int i = 0; i < count; ++i) text += Printf(i == 0 ? "%u" : ",%u", list.numbers[i]);
      if (count == 0) text = "NONE";
      return true;
    }
    default:
      return false;
  }
}

bool ParseField(void* value, std::string_view text, int type_code, int width) {
  const int t = type_code < 0 ? -type_code : type_code;
  std::int64_t n = 0;
  std::uint64_t u = 0;
  const bool is_text =
      t == type::kText || t == type::kDigitsAndDashes || t == type::kDigits || t == type::kDialString;
  if (type_code < 0 && Trim(text).empty() && t != type::kNumberList) {
    // An optional field left empty: a text becomes empty, a number keeps
    // its value.
    if (is_text) StoreText(value, "", width);
    return true;
  }
  switch (t) {
    case type::kText:
      if (text.empty()) return false;
      StoreText(value, text, width);
      return true;
    case type::kDigitsAndDashes:
    case type::kDigits:
    case type::kDialString:
      if (!AllOf(text, t == type::kDigits ? "" : t == type::kDialString ? "#*-" : "-")) return false;
      StoreText(value, text, width);
      return true;
    case type::kUnsigned16:
      if (!ParseInteger(text, -1, 0xFFFF, n) || n < 0) return false;
      Store(value, static_cast<std::uint16_t>(n));
      return true;
    case type::kUnsigned32:
    case type::kUnsignedLong:
      if (!ParseInteger(text, t == type::kUnsigned32 ? -1 : 0, 0xFFFFFFFF, n) || n < 0) return false;
      Store(value, static_cast<std::uint32_t>(n));
      return true;
    case type::kSigned16:
      if (!ParseInteger(text, -32768, 32767, n)) return false;
      Store(value, static_cast<std::int16_t>(n));
      return true;
    case type::kSigned32:
    case type::kSignedLong:
      if (!ParseInteger(text, std::numeric_limits<std::int32_t>::min(),
                        std::numeric_limits<std::int32_t>::max(), n))
        return false;
      Store(value, static_cast<std::int32_t>(n));
      return true;
    case type::kHundredths:
    case type::kTenths:
    case type::kTenThousandths:
    case type::kThousandths: {
      const int decimals = t == type::kHundredths    ? 2
                           : t == type::kTenths      ? 1
                           : t == type::kThousandths ? 3
                                                     : 4;
      if (!ParseFixed(text, decimals, false, t == type::kTenths, n)) return false;
      Store(value, static_cast<std::uint32_t>(n));
      return true;
    }
    case type::kSignedHundredths:
    case type::kSignedTenths:
    case type::kSignedThousandths: {
      const int decimals = t == type::kSignedHundredths ? 2 : t == type::kSignedTenths ? 1 : 3;
      if (!ParseFixed(text, decimals, true, t == type::kSignedTenths, n)) return false;
      Store(value, static_cast<std::int32_t>(n));
      return true;
    }
    case type::kPhoneText: {
      const std::string d = DigitsOf(text);
      if (d.size() != 7 && d.size() != 10) return false;
      std::memset(value, 0, 10);
      std::memcpy(value, d.data(), d.size());
      return true;
    }
    case type::kNineDigitText: {
      const std::string d = DigitsOf(text);
      if (d.size() != 9) return false;
      std::memcpy(value, d.c_str(), 10);
      return true;
    }
    case type::kDate: {
      std::uint32_t seconds = 0;
      if (!ParseDate(text, seconds)) return false;
      Store(value, seconds);
      return true;
    }
    case type::kZip:
    case type::kNineDigits:
    case type::kPhone7: {
      const std::string d = DigitsOf(text);
      const bool ok =
          t == type::kZip ? d.size() == 5 || d.size() == 9 : d.size() == (t == type::kPhone7 ? 7u : 9u);
      if (!ok || !ParseDigits(d, 999999999, u)) return false;
      Store(value, static_cast<std::uint32_t>(u));
      return true;
    }
    case type::kState: {
      const std::string_view s = Trim(text);
      if (s.size() != 2) return false;
      const char pair[2] = {static_cast<char>(s[0] >= 'a' && s[0] <= 'z' ? s[0] - 32 : s[0]),
                            static_cast<char>(s[1] >= 'a' && s[1] <= 'z' ? s[1] - 32 : s[1])};
      for (int i = 0; i < 51; ++i) {
        if (kStates[2 * i] == pair[0] && kStates[2 * i + 1] == pair[1]) {
          Store(value, static_cast<std::uint16_t>(i + 1));
          return true;
        }
      }
      return false;
    }
    case type::kTimeOfDay: {
      std::uint32_t seconds = 0;
      if (!ParseTime(text, width, seconds)) return false;
      Store(value, seconds);
      return true;
    }
    case type::kNumberList: {
      NumberList list{};
      std::size_t i = 0;
      while (i < text.size()) {
        const char c = text[i];
        if (c == ',' || c == ' ') {
          ++i;
          continue;
        }
        std::size_t end = i;
        while (end < text.size() && IsDigit(text[end])) ++end;
        if (end == i || list.count == 8 || !ParseDigits(text.substr(i, end - i), 0xFFFF, u)) return false;
        list.numbers[list.count++] = static_cast<std::uint16_t>(u);
        i = end;
      }
      *static_cast<NumberList*>(value) = list;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace txl::ui
