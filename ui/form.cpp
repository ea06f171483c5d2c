// The field editor, typed fields, choice lists, number lists and forms.
//
// EditString keeps the text being edited in a std::string of at most the
// field's width and redraws the whole field after every key through
// PutText, which sends only the cells that changed.  The cursor may stand
// past the end of the text (Right over the fill characters); a character
// typed there first fills the gap with spaces.
#include "ui/form.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui/box.h"
#include "ui/screen.h"

namespace txl::ui {
namespace {

constexpr char kUnacceptable[] = "Unacceptable format of data";

// The display flags a field passes on to PutText (no beep: that belongs to
// the start of an entry).
constexpr std::uint32_t kDisplayMask = display::kCodeMask | display::kJustifyMask | display::kUpperCase;

bool IsWordCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Characters AcceptField lets the user type for each type, or null for a
// type it cannot edit.
const char* AllowedFor(int t) {
  switch (t) {
    case type::kText:
      return " -~";
    case type::kUnsigned16:
    case type::kUnsigned32:
    case type::kUnsignedLong:
    case type::kDigits:
      return "0-9";
    case type::kSigned16:
    case type::kSigned32:
    case type::kSignedLong:
      return "0-9+-";
    case type::kHundredths:
    case type::kTenths:
    case type::kTenThousandths:
    case type::kThousandths:
      return "0-9.";
    case type::kSignedHundredths:
    case type::kSignedTenths:
    case type::kSignedThousandths:
      return "0-9+.-";
    case type::kPhoneText:
    case type::kNineDigitText:
    case type::kNineDigits:
    case type::kPhone7:
      return " 0-9()-";
    case type::kDate:
      return "0-9/";
    case type::kZip:
      return "0-9-";
    case type::kState:
      return "A-Z";
    case type::kTimeOfDay:
      return "0-9:";
    case type::kNumberList:
      return "0-9, ";
    default:
      return nullptr;
  }
}

int CountOf(const char* const* texts) {
  int n = 0;
  while (texts != nullptr && texts[n] != nullptr) ++n;
  return n;
}

int LongestOf(const char* const* texts) {
  int longest = 0;
  for (int i = 0; i < CountOf(texts); ++i)
    longest = std::max(longest, static_cast<int>(std::strlen(texts[i])));
  return longest;
}

// Down and Up first: a spec's first character is always literal, so the
// caller's spec cannot turn them into a range.
std::string WithUpAndDown(const char* terminators) {
  std::string spec{static_cast<char>(key::kDown), static_cast<char>(key::kUp)};
  return spec + terminators;
}

}  // namespace

int EditString(Screen& screen, char* buffer, int row, int column, int width, char fill,
               const char* allowed_spec, const char* terminator_spec, std::uint32_t flags) {
  CharSet allowed, terminators;
  MakeCharSet(allowed_spec, allowed);
  MakeCharSet(terminator_spec, terminators);
  row = std::clamp(row, 1, kScreenRows);
  column = std::clamp(column, 1, kImageColumns);
  width = std::clamp(width, 0, kImageColumns + 1 - column);
  if (flags & field::kBeep) screen.Beep();
  const auto code = flags & field::kCodeMask;
  const bool hidden = (flags & field::kHidden) != 0;
  const bool quiet = (flags & field::kQuiet) != 0;

  std::string text;
  int cursor = 0;
  if (flags & field::kShowValue) {
    text.assign(buffer, strnlen(buffer, static_cast<std::size_t>(width)));
    cursor = (flags & field::kReplace) ? 0 : static_cast<int>(text.size());
  }
  const bool saved_insert = screen.InsertMode();
  if (flags & field::kOvertype) screen.SetInsertMode(false);

  auto draw = [&] {
    std::string shown(static_cast<std::size_t>(width), fill);
    for (std::size_t i = 0; i < text.size(); ++i) shown[i] = hidden ? fill : text[i];
    screen.PutText(shown, row, column, width, fill, code);
    screen.PositionCursor(row - 1, column - 1 + cursor);
  };
  auto reject = [&] {
    if (!quiet) screen.Beep();
  };

  draw();
  bool first_key = true;
  int key_code;
  for (;;) {
    screen.ShowCursor();
    key_code = screen.ReadKeyCode();
    screen.HideCursor();
    if (screen.RunHotKey(key_code, cursor)) {
      draw();
      continue;
    }
    if ((flags & field::kUpperCase) && key_code >= 'a' && key_code <= 'z') key_code -= 'a' - 'A';
    const int length = static_cast<int>(text.size());
    const bool is_allowed = InCharSet(key_code, allowed);
    if (is_allowed) {
      if (first_key && (flags & field::kReplace)) {
        text.clear();
        cursor = 0;
      }
      const char c = static_cast<char>(key_code);
      if (cursor < static_cast<int>(text.size())) {
        if (!screen.InsertMode()) {
          text[static_cast<std::size_t>(cursor++)] = c;
        } else if (static_cast<int>(text.size()) < width) {
          text.insert(static_cast<std::size_t>(cursor++), 1, c);
        } else {
          screen.Beep();  // a full field
        }
      } else if (static_cast<int>(text.size()) < width && cursor < width) {
        text.resize(static_cast<std::size_t>(cursor), ' ');
        text += c;
        ++cursor;
      } else {
        reject();
      }
      if ((flags & field::kAutoEnter) && static_cast<int>(text.size()) >= width) key_code = key::kEnter;
    }
    if (InCharSet(key_code, terminators)) break;
    bool rejected = false;
    if (!is_allowed) {
      const auto at = static_cast<std::size_t>(cursor);
      switch (key_code) {
        case key::kLeft:
          if (cursor > 0) --cursor;
          break;
        case key::kRight:
          if (cursor < length || (InCharSet(' ', allowed) && cursor + 1 < width)) ++cursor;
          break;
        case key::kHome:
          cursor = 0;
          break;
        case key::kEnd:
          cursor = length;
          break;
        case key::kBackspace:
          if (cursor > length) {
            --cursor;
          } else if (cursor > 0) {
            text.erase(at - 1, 1);
            --cursor;
          }
          break;
        case key::kDel:
          if (cursor < length) text.erase(at, 1);
          break;
        case key::kDeleteField:
          text.clear();
          cursor = 0;
          break;
        case key::kDeleteToEnd:
          if (cursor < length) text.resize(at);
          break;
        case key::kDeleteToStart:
          text.erase(0, std::min(at, text.size()));
          cursor = 0;
          break;
        case key::kWordRight:
          while (cursor < length && IsWordCharacter(text[static_cast<std::size_t>(cursor)])) ++cursor;
          while (cursor < length && !IsWordCharacter(text[static_cast<std::size_t>(cursor)])) ++cursor;
          break;
        case key::kWordLeft:
          if (cursor > length) cursor = length;
          while (cursor > 0 && !IsWordCharacter(text[static_cast<std::size_t>(cursor - 1)])) --cursor;
          while (cursor > 0 && IsWordCharacter(text[static_cast<std::size_t>(cursor - 1)])) --cursor;
          break;
        case key::kEsc:
          text.clear();
          cursor = 0;
          break;
        default:
          reject();
          rejected = true;
          break;
      }
      if (key_code == key::kEsc) break;
    }
    if (!rejected) first_key = false;  // a refused key does not start the entry
    draw();
  }

  // The result: padded and justified, or zero-filled to the width.
  std::string result = text;
  if ((flags & field::kPad) && static_cast<int>(result.size()) < width) {
    std::size_t pad = 0;
    if (flags & display::kJustifyMask) {
      pad = static_cast<std::size_t>(width) - result.size();
      if (flags & display::kCentre) pad /= 2;
    }
    result.insert(0, pad, ' ');
    result.resize(static_cast<std::size_t>(width), ' ');
  }
  std::memset(buffer, 0, static_cast<std::size_t>(width) + 1);
  std::memcpy(buffer, result.data(), result.size());
  // A hidden entry stays hidden: its characters remain shown as the fill.
  screen.PutText(hidden ? std::string(text.size(), fill) : result, row, column, width, ' ', code);
  screen.HideCursor();
  if (flags & field::kOvertype) screen.SetInsertMode(saved_insert);
  return key_code;
}

// ---- Choice lists -------------------------------------------------------

void ShowChoice(Screen& screen, int row, int column, const char* const* choices, std::uint16_t value,
                std::uint32_t flags) {
  const char* text = value < CountOf(choices) ? choices[value] : "INVALID";
  const int width = std::max(LongestOf(choices), static_cast<int>(std::strlen(text)));
  screen.PutText(text, row, column, width, ' ', flags & kDisplayMask);
}

int ChooseItem(Screen& screen, int row, int column, const char* const* choices, std::uint16_t* value,
               const char* terminator_spec, std::uint32_t flags) {
  CharSet terminators;
  MakeCharSet(terminator_spec, terminators);
  const int n = CountOf(choices);
  const int width = LongestOf(choices);
  int index = n > 0 ? *value % n : 0;
  for (;;) {
    if (n > 0) screen.PutText(choices[index], row, column, width, ' ', display::kInverse);
    const int key_code = screen.GetKey();
    if (n > 0) {
      if (key_code == ' ' || key_code == key::kRight) {
        index = (index + 1) % n;
        continue;
      }
      if (key_code == key::kLeft) {
        index = (index + n - 1) % n;
        continue;
      }
      if (std::strchr("+YySs", key_code) != nullptr && key_code != 0) {
        if (index < n - 1) ++index;
        continue;
      }
      if (std::strchr("-Nn", key_code) != nullptr && key_code != 0) {
        if (index > 0) --index;
        continue;
      }
    }
    if (InCharSet(key_code, terminators)) {
      if (n > 0) {
        *value = static_cast<std::uint16_t>(index);
        screen.PutText(choices[index], row, column, width, ' ', flags & kDisplayMask);
      }
      return key_code;
    }
  }
}

// ---- Number lists -------------------------------------------------------

void ShowNumberList(Screen& screen, int row, int column, const NumberList& list, std::uint32_t flags) {
  constexpr std::size_t kWidth = 31;
  std::string text;
  FormatField(text, &list, type::kNumberList, kWidth);
  if (text.size() > kWidth) text = text.substr(0, kWidth - 3) + "...";
  screen.PutText(text, row, column, kWidth, ' ', flags & kDisplayMask);
}

int EditNumberList(Screen& screen, int row, int column, NumberList& list, std::uint32_t flags) {
  constexpr int kWidth = 31;
  if (list.count > 8) list.count = 8;
  // The edit text holds the numbers that fit the field whole.
  std::string initial;
  for (int i = 0; i < list.count; ++i) {
    std::string next = i == 0 ? "" : ",";
    next += std::to_string(list.numbers[i]);
    if (initial.size() + next.size() > kWidth) break;
    initial += next;
  }
  const char terminators[] = {'\r', '\033', static_cast<char>(key::kDown), static_cast<char>(key::kUp), '\0'};
  char text[kWidth + 1] = {};
  std::memcpy(text, initial.data(), initial.size());
  int key_code;
  for (;;) {
    key_code =
        EditString(screen, text, row, column, kWidth, ' ', "0-9, ", terminators, flags | field::kShowValue);
    // An untouched text keeps the list as it was, numbers that did not fit
    // the field included.
    if (key_code == key::kEsc || initial == text) break;
    NumberList typed{};
    if (ParseField(&typed, text, type::kNumberList, kWidth)) {
      list = typed;
      break;
    }
    AlertBox(screen, kUnacceptable);
    if (key_code != key::kEnter) break;
  }
  ShowNumberList(screen, row, column, list, flags);
  return key_code;
}

// ---- Fields and forms ---------------------------------------------------

void ShowField(Screen& screen, const Field& f, std::uint32_t flags) {
  flags |= f.flags;
  const int t = f.type < 0 ? -f.type : f.type;
  if (t == type::kChoice) {
    ShowChoice(screen, f.row, f.column, f.choices, *static_cast<const std::uint16_t*>(f.value), flags);
  } else if (t == type::kNumberList) {
    ShowNumberList(screen, f.row, f.column, *static_cast<const NumberList*>(f.value), flags);
  } else {
    std::string text;
    FormatField(text, f.value, t, f.width);
    screen.PutText(text, f.row, f.column, f.width, (flags & field::kOvertype) ? '0' : ' ',
                   flags & kDisplayMask);
  }
}

void ShowFields(Screen& screen, const Field* fields, int first, int last, std::uint32_t flags) {
  for (int i = first; i <= last; ++i) ShowField(screen, fields[i], flags);
}

int AcceptField(Screen& screen, const Field& f, const char* terminators, std::uint32_t flags) {
  flags |= f.flags;
  const int t = f.type < 0 ? -f.type : f.type;
  if (t == type::kChoice)
    return ChooseItem(screen, f.row, f.column, f.choices, static_cast<std::uint16_t*>(f.value), terminators,
                      flags);
  const char* allowed = AllowedFor(t);
  if (allowed == nullptr) {
    // A programming error in the caller: nothing sensible can be edited.
    AlertBox(screen, "Illegal DataType code passed to AcceptField");
    std::exit(1);
  }
  const int width = std::clamp<int>(f.width, 0, kImageColumns);
  int key_code;
  for (;;) {
    char text[kImageColumns + 1] = {};
    bool ok;
    if (t == type::kNumberList) {
      key_code = EditNumberList(screen, f.row, f.column, *static_cast<NumberList*>(f.value), flags);
      ok = true;  // EditNumberList refuses bad lists itself
    } else {
      if (flags & field::kShowValue) {
        std::string shown;
        if (FormatField(shown, f.value, t, width))
          std::memcpy(text, shown.data(), std::min<std::size_t>(shown.size(), width));
      }
      key_code = EditString(screen, text, f.row, f.column, width, '.', allowed, terminators,
                            flags | (t == type::kState ? field::kUpperCase : 0));
      ok = ParseField(f.value, text, f.type, width);
    }
    if (f.type < 0 && text[0] == '\0' && t != type::kNumberList) {
      ok = true;
    } else if (ok && key_code != key::kEsc && f.validator != nullptr) {
      ok = f.validator(screen, f.value, width, f) != 0;
    } else if (!ok && key_code != key::kEsc) {
      AlertBox(screen, kUnacceptable);
    }
    if (key_code != key::kEnter) {
      if (!ok) {
        screen.PutText("", f.row, f.column, width, ' ', flags & kDisplayMask);
        return key_code;
      }
      break;
    }
    if (ok) break;
  }
  ShowField(screen, f, flags);
  return key_code;
}

int AcceptForm(Screen& screen, const Field* fields, int first, int last, int start, const char* terminators,
               std::uint32_t flags) {
  if (last < first) return key::kEsc;
  const std::string spec = WithUpAndDown(terminators);
  std::vector<std::uint32_t> field_flags(static_cast<std::size_t>(last - first + 1), flags);
  int i = std::clamp(start, first, last);
  for (;;) {
    std::uint32_t& own = field_flags[static_cast<std::size_t>(i - first)];
    const int key_code = AcceptField(screen, fields[i], spec.c_str(), own);
    if (key_code != key::kEsc) own |= field::kShowValue;
    if (key_code == key::kDown || (key_code == key::kEnter && i < last)) {
      if (i == last) return key_code;
      ++i;
    } else if (key_code == key::kUp) {
      if (i == first) return key_code;
      --i;
    } else {
      return key_code;
    }
  }
}

}  // namespace txl::ui
