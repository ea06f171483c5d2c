// Menu bar and pull-down lists.
//
// Texts are drawn run by run: a run of ordinary characters in the base code,
// a run of capital letters in the letter code, so that redrawing an
// unchanged bar writes nothing.
#include "ui/menu.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ui/screen.h"

namespace txl::ui {
namespace {

bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

int UpperCase(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

// The selection key of a text: its first capital letter, or 0.
int SelectionKey(const char* text) {
  for (const char* c = text; *c != '\0'; ++c)
    if (IsCapital(*c)) return *c;
  return 0;
}

// Draws `text` padded with spaces to `width` (0: its length), capitals in
// `letter_code` and everything else in `base_code`.
void DrawHighlighted(Screen& screen, const char* text, int row, int column, int width, unsigned base_code,
                     unsigned letter_code) {
  std::string line(text);
  if (width > static_cast<int>(line.size())) line.resize(static_cast<std::size_t>(width), ' ');
  std::size_t start = 0;
  while (start < line.size()) {
    const bool capitals = IsCapital(line[start]);
    std::size_t end = start;
    while (end < line.size() && IsCapital(line[end]) == capitals) ++end;
    screen.PutText(std::string_view(line).substr(start, end - start), row, column + static_cast<int>(start),
                   0, ' ', capitals ? letter_code : base_code);
    start = end;
  }
}

int Count(const char* const* texts) {
  int n = 0;
  while (texts[n] != nullptr) ++n;
  return n;
}

}  // namespace

int MenuBar(Screen& screen, const char* const* titles, int row, int initial) {
  const int n = Count(titles);
  if (n == 0) return 0;
  int total = 0;
  for (int k = 0; k < n; ++k) total += static_cast<int>(std::strlen(titles[k]));
  int gap = n > 1 ? (kVisibleColumns - total) / (n - 1) : 0;
  if (gap < 1 && n > 1) gap = 1;
  std::vector<int> columns(static_cast<std::size_t>(n));
  columns[0] = 1;
  for (int k = 1; k < n; ++k)
    columns[k] = columns[k - 1] + static_cast<int>(std::strlen(titles[k - 1])) + gap;

  auto draw_inverse = [&](int k) {
    DrawHighlighted(screen, titles[k], row, columns[k], 0, display::kInverse,
                    display::kInverse | display::kBright);
  };
  auto draw_selected = [&](int k) {
    DrawHighlighted(screen, titles[k], row, columns[k], 0, display::kNormal, display::kBright);
  };
  auto draw_chosen = [&](int k) { screen.PutText(titles[k], row, columns[k], 0, ' ', display::kBright); };

  int s = std::clamp(initial - 1, 0, n - 1);
  // The bar: inverse spaces between the titles, then the titles.
  int column = 1;
  for (int k = 0; k <= n; ++k) {
    const int next = k < n ? columns[k] : kVisibleColumns + 1;
    if (next > column) screen.PutText("", row, column, next - column, ' ', display::kInverse);
    if (k == n) break;
    if (k == s) {
      draw_selected(k);
    } else {
      draw_inverse(k);
    }
    column = columns[k] + static_cast<int>(std::strlen(titles[k]));
  }

  for (;;) {
    const int key_code = screen.GetKey();
    int moved_to = s;
    if (key_code == key::kLeft) {
      if (s > 0) moved_to = s - 1;
    } else if (key_code == key::kRight) {
      if (s < n - 1) moved_to = s + 1;
    } else if (key_code == key::kEnter) {
      draw_chosen(s);
      return s + 1;
    } else if (key_code == key::kLineFeed) {
      draw_chosen(s);
      return -(s + 1);
    } else if (key_code == key::kEsc || key_code == key::kF1) {
      return 0;
    } else {
      const int letter = UpperCase(key_code);
      for (int k = 0; k < n; ++k) {
        if (SelectionKey(titles[k]) == letter) {
          draw_inverse(s);
          draw_chosen(k);
          return k + 1;
        }
      }
      screen.Beep();
    }
    if (moved_to != s) {
      draw_inverse(s);
      s = moved_to;
      draw_selected(s);
    }
  }
}

int PullDown(Screen& screen, const char* const* items, int top, int left, int initial, bool neighbour_keys) {
  const int n = Count(items);
  if (n == 0) return 0;
  int widest = 0;
  for (int j = 0; j < n; ++j) widest = std::max(widest, static_cast<int>(std::strlen(items[j])));
  if (left + widest + 2 > kVisibleColumns) left = kVisibleColumns - 2 - widest;
  int s = std::clamp(initial - 1, 0, n - 1);
  Window* window = screen.OpenWindow(top, left, top + n + 1, left + widest + 2, "");
  auto draw = [&](int j) {
    if (j == s) {
      DrawHighlighted(screen, items[j], top + 1 + j, left + 1, widest + 1, display::kInverse,
                      display::kInverse | display::kBright);
    } else {
      DrawHighlighted(screen, items[j], top + 1 + j, left + 1, widest + 1, display::kNormal,
                      display::kBright);
    }
  };
  for (int j = 0; j < n; ++j) draw(j);

  for (;;) {
    const int key_code = screen.GetKey();
    int moved_to = s;
    if (key_code == key::kDown) {
      if (s < n - 1) moved_to = s + 1;
    } else if (key_code == key::kUp) {
      if (s > 0) moved_to = s - 1;
    } else if (key_code == key::kEnter) {
      screen.CloseWindow(window);
      return s + 1;
    } else if (key_code == key::kEsc || key_code == key::kF1) {
      screen.CloseWindow(window);
      return 0;
    } else if (neighbour_keys && (key_code == key::kLeft || key_code == key::kRight)) {
      const char keys[] = {key::kEsc, static_cast<char>(key_code), key::kLineFeed, '\0'};
      screen.PushKeys(keys);
    } else {
      const int letter = UpperCase(key_code);
      for (int j = 0; j < n; ++j) {
        if (SelectionKey(items[j]) == letter) {
          screen.CloseWindow(window);
          return j + 1;
        }
      }
      screen.Beep();
    }
    if (moved_to != s) {
      const int old = s;
      s = moved_to;
      draw(old);
      draw(s);
    }
  }
}

int RunMenu(Screen& screen, const char* const* table, int row, int previous) {
  std::vector<const char*> titles;
  std::vector<const char* const*> item_lists;  // each null-terminated
  int total = 0;
  for (const char* const* p = table; *p != nullptr;) {
    titles.push_back(*p);
    total += static_cast<int>(std::strlen(*p));
    item_lists.push_back(p + 1);
    p += 1;
    while (*p != nullptr) ++p;
    ++p;  // past the group's null
  }
  const int n = static_cast<int>(titles.size());
  if (n == 0) return 0;
  titles.push_back(nullptr);
  std::vector<int> pull_columns(static_cast<std::size_t>(n));
  pull_columns[0] = 1;
  for (int k = 1; k < n; ++k)
    pull_columns[k] =
        pull_columns[k - 1] + static_cast<int>(std::strlen(titles[k - 1])) + (kVisibleColumns - total) / n;
  auto has_items = [&](int group) { return *item_lists[group - 1] != nullptr; };

  int g = previous / 100;
  int f = previous;
  for (;;) {
    const int r = MenuBar(screen, titles.data(), row, g);
    if (r == 0) return 0;
    if (r > 0) {
      if (!has_items(r)) return r * 100;
      f = PullDown(screen, item_lists[r - 1], row + 1, pull_columns[r - 1], previous % 100, true);
      g = r;
    } else {
      g = -r;
      // LF on a group without items only moves the bar there (the
      // neighbour keys of the last list land on "Quit" this way); the
      // previous result must not be returned as a choice in that group.
      f = has_items(g)
              ? PullDown(screen, item_lists[g - 1], row + 1, pull_columns[g - 1], previous % 100, true)
              : 0;
    }
    if (f != 0) return g * 100 + f;
  }
}

}  // namespace txl::ui
