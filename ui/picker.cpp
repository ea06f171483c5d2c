// File picker and name patterns.
//
// The listing is rebuilt from the directory on every call and after every
// directory change.  The highlight is kept as (page, column, row) and
// clamped to the last entry before use, so End on a short page lands on
// its last entry.  The entry field is the field editor with the listing's
// movement keys as terminators.
#include "ui/picker.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "ui/box.h"
#include "ui/form.h"
#include "ui/screen.h"

namespace txl::ui {
namespace {

constexpr int kFirstRow = 14;
constexpr int kRowsPerColumn = 12;
constexpr int kColumns = 8;
constexpr int kPerPage = kRowsPerColumn * kColumns;
constexpr int kEntryWidth = 8;  // the name field of a listed entry and of the entry field
// A file's name may take the cell a directory gives its closing bracket.
constexpr int kFileWidth = kEntryWidth + 1;
constexpr char kCutMark = '~';
// What a typed name may hold: besides letters and digits, the punctuation
// common in names on this system.
constexpr const char* kNameCharacters = "A-Z0-9_.-";

enum class Kind { kFile, kDirectory, kPlace };

struct Entry {
  std::string name;  // upper case; a file's without its extension
  Kind kind;
  std::string path;  // a file's base name as the file system spells it; where
                     // ENTER goes for directories and places
};

std::string UpperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::vector<Entry> BuildListing(const char* pattern, bool show_directories) {
  std::vector<platform::DirectoryEntry> found;
  platform::ListDirectory(".", found);
  std::vector<Entry> listing;
  for (const platform::DirectoryEntry& e : found) {
    const std::string name = UpperCase(e.name);
    if (e.is_directory) {
      if (show_directories && e.name != ".") listing.push_back(Entry{name, Kind::kDirectory, e.name});
    } else if (MatchPattern(pattern, name.c_str())) {
      const std::size_t dot = name.rfind('.');
      listing.push_back(Entry{name.substr(0, dot), Kind::kFile, e.name.substr(0, dot)});
    }
  }
  // Files first, then directories, each in byte order of their names.
  std::sort(listing.begin(), listing.end(), [](const Entry& a, const Entry& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.name < b.name;
  });
  if (show_directories) {
    // The drives come last, "C:" going to the root of C; a system without
    // drive letters has its root directory in their place.
    const std::vector<std::string> drives = platform::LogicalDrives();
    if (drives.empty()) listing.push_back(Entry{" root ", Kind::kPlace, "/"});
    listing.push_back(Entry{" home ", Kind::kPlace, platform::HomeDirectory()});
    for (const std::string& drive : drives) listing.push_back(Entry{drive, Kind::kPlace, drive + "\\"});
  }
  return listing;
}

// `name` in `width` cells, its end replaced by the cut mark when it is longer.
std::string Fitted(const std::string& name, int width) {
  const auto cells = static_cast<std::size_t>(width);
  return name.size() <= cells ? name : name.substr(0, cells - 1) + kCutMark;
}

void DrawEntry(Screen& screen, const Entry& entry, int k, bool highlighted) {
  const int row = kFirstRow + k % kRowsPerColumn;
  const int column = 2 + 10 * (k / kRowsPerColumn);
  if (entry.kind == Kind::kFile) {
    screen.PutText(Fitted(entry.name, kFileWidth), row, column, kFileWidth, ' ',
                   highlighted ? display::kInverse | display::kBright : display::kNormal);
    return;
  }
  screen.PutText("[", row, column - 1, 1, ' ', display::kNormal);
  screen.PutText(entry.name == ".." ? " parent " : Fitted(entry.name, kEntryWidth), row, column, kEntryWidth,
                 ' ', highlighted ? display::kInverse | display::kBright : display::kBright);
  screen.PutText("]", row, column + kEntryWidth, 1, ' ', display::kNormal);
}

void DrawPage(Screen& screen, const std::vector<Entry>& listing, int page) {
  screen.ClearScreenFrom(kFirstRow, 1);
  for (int k = 0; k < kPerPage; ++k) {
    const std::size_t index = static_cast<std::size_t>(page * kPerPage + k);
    if (index >= listing.size()) break;
    DrawEntry(screen, listing[index], k, false);
  }
}

// ---- Patterns -----------------------------------------------------------

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A number of the pattern at `p`, saturating; advances `p`.
unsigned long long ReadNumber(const char*& p) {
  unsigned long long n = 0;
  for (; IsDigit(*p); ++p) n = n > 1'000'000'000'000ULL ? n : n * 10 + static_cast<unsigned>(*p - '0');
  return n;
}

// Whether `c` is in the class between '[' and `end` (the ']').
bool InClass(const char* p, const char* end, char c) {
  const auto u = static_cast<unsigned char>(c);
  for (; p < end; ++p) {
    if (p + 2 < end && p[1] == '-') {
      if (static_cast<unsigned char>(p[0]) <= u && u <= static_cast<unsigned char>(p[2])) return true;
      p += 2;
    } else if (*p == c) {
      return true;
    }
  }
  return false;
}

// Whether `n` lies in one of the ranges between '(' and `end` (the ')').
bool InRanges(const char* p, const char* end, unsigned long long n) {
  while (p < end) {
    const char* start = p;
    const unsigned long long low = ReadNumber(p);
    const bool has_low = p != start;
    bool in = false;
    if (p < end && *p == '-') {
      ++p;
      const char* high_start = p;
      const unsigned long long high = ReadNumber(p);
      in = has_low && n >= low && (p == high_start || n <= high);
    } else {
      in = has_low && n == low;
    }
    if (in) return true;
    while (p < end && *p != ',') ++p;  // anything else in a range spoils it
    if (p < end) ++p;
  }
  return false;
}

bool Match(const char* p, const char* s) {
  for (;;) {
    switch (*p) {
      case '\0':
        return *s == '\0';
      case '*': {
        while (*p == '*') ++p;
        for (const char* t = s;; ++t) {
          if (Match(p, t)) return true;
          if (*t == '\0') return false;
        }
      }
      case '=':
        if (*s == '\0') return false;
        break;
      case '#':
        if (!IsDigit(*s)) return false;
        break;
      case '?':
        if (!IsLetter(*s)) return false;
        break;
      case '[': {
        const char* end = std::strchr(p + 1, ']');
        if (end == nullptr || *s == '\0' || !InClass(p + 1, end, *s)) return false;
        p = end;
        break;
      }
      case '(': {
        const char* end = std::strchr(p + 1, ')');
        if (end == nullptr || !IsDigit(*s)) return false;
        const unsigned long long n = ReadNumber(s);
        if (!InRanges(p + 1, end, n)) return false;
        p = end + 1;
        continue;  // the number has been taken from the name already
      }
      default:
        if (*p != *s) return false;
        break;
    }
    ++p;
    ++s;
  }
}

}  // namespace

bool MatchPattern(const char* pattern, const char* name) { return Match(pattern, name); }

int PickFile(Screen& screen, int row, int column, const char* pattern, std::string& result,
             bool show_directories) {
  const char terminators[] = {'\r',
                              '\033',
                              static_cast<char>(key::kRight),
                              static_cast<char>(key::kLeft),
                              static_cast<char>(key::kUp),
                              static_cast<char>(key::kDown),
                              static_cast<char>(key::kPageDown),
                              static_cast<char>(key::kPageUp),
                              static_cast<char>(key::kHome),
                              static_cast<char>(key::kEnd),
                              '\0'};
  for (;;) {  // once per directory
    const std::vector<Entry> listing = BuildListing(pattern, show_directories);
    const int last = static_cast<int>(listing.size()) - 1;
    auto exists = [last](int index) { return index <= last; };
    int page = 0, col = 0, r = 0;
    int drawn_page = -1;
    bool moved = false;
    while (!moved) {
      int index = -1;
      if (last >= 0) {
        index = std::min(page * kPerPage + col * kRowsPerColumn + r, last);
        page = index / kPerPage;
        col = index % kPerPage / kRowsPerColumn;
        r = index % kRowsPerColumn;
      }
      if (page != drawn_page) {
        DrawPage(screen, listing, page);
        drawn_page = page;
      }
      const Entry* highlighted = index >= 0 ? &listing[static_cast<std::size_t>(index)] : nullptr;
      // The field starts with the highlighted file's name, as much of it as
      // fits; left as it is, it stands for that file.
      char name[kEntryWidth + 1] = {};
      if (highlighted != nullptr) {
        DrawEntry(screen, *highlighted, index % kPerPage, true);
        if (highlighted->kind == Kind::kFile) std::strncpy(name, highlighted->name.c_str(), kEntryWidth);
      }
      const std::string shown = name;
      const int key_code = EditString(screen, name, row, column, kEntryWidth, '.', kNameCharacters,
                                      terminators, field::kUpperCase | field::kReplace | field::kShowValue);
      if (highlighted != nullptr) DrawEntry(screen, *highlighted, index % kPerPage, false);
      switch (key_code) {
        case key::kEnter:
          if (highlighted != nullptr && highlighted->kind == Kind::kFile &&
              (name[0] == '\0' || shown == name)) {
            result = highlighted->path;
            screen.ClearScreenFrom(kFirstRow, 1);
            return 1;
          }
          if (name[0] != '\0') {
            result = name;
            screen.ClearScreenFrom(kFirstRow, 1);
            return 1;
          }
          if (highlighted == nullptr) {
            screen.Beep();
          } else if (platform::ChangeDirectory(highlighted->path)) {
            moved = true;
          } else {
            ErrorBoxF(screen, "Can't change to directory \"%s\".", highlighted->path.c_str());
          }
          break;
        case key::kEsc:
          screen.ClearScreenFrom(kFirstRow, 1);
          return 0;
        case key::kDown:
          r = std::min(r + 1, kRowsPerColumn - 1);
          break;
        case key::kUp:
          r = std::max(r - 1, 0);
          break;
        case key::kLeft:
          if (col > 0) {
            --col;
          } else if (page > 0) {
            --page;
          }
          break;
        case key::kRight:
          if (col < kColumns - 1) {
            if (exists(page * kPerPage + (col + 1) * kRowsPerColumn)) ++col;
          } else if (exists((page + 1) * kPerPage)) {
            ++page;
            col = 0;
          }
          break;
        case key::kPageDown:
          if (exists((page + 1) * kPerPage)) {
            ++page;
            col = r = 0;
          } else {
            col = kColumns - 1;
            r = kRowsPerColumn - 1;
          }
          break;
        case key::kPageUp:
          if (page > 0) {
            --page;
            col = kColumns - 1;
            r = kRowsPerColumn - 1;
          } else {
            col = r = 0;
          }
          break;
        case key::kHome:
          col = r = 0;
          break;
        case key::kEnd:
          col = kColumns - 1;
          r = kRowsPerColumn - 1;
          break;
        default:
          break;
      }
    }
  }
}

}  // namespace txl::ui
