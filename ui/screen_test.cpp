#include "ui/screen.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ui/ui_fixture.h"

namespace txl::ui {
namespace {

using platform::RawKey;
namespace scan = platform::scan;

TEST_F(ScreenTest, CoordinatesAreClampedToTheScreen) {
  screen.PutText("A", 0, -4, 0, ' ', display::kNormal);
  screen.PutText("B", 30, 2, 0, ' ', display::kNormal);
  screen.PutText("C", 3, 200, 0, ' ', display::kNormal);
  EXPECT_EQ(Shown(1, 1, 1), "A");
  EXPECT_EQ(Shown(25, 2, 1), "B");
  EXPECT_EQ(screen.ScreenChar(3, 132), 'C');
  EXPECT_EQ(Shown(3, 1, 80), std::string(80, ' '));  // column 132 is never shown
}

TEST_F(ScreenTest, PutTextCutsPadsAndJustifies) {
  struct Case {
    const char* text;
    int width;
    std::uint32_t flags;
    const char* shown;
  } cases[] = {
      {"ABCDEFGHI", 5, 0, "ABCDE"},
      {"ABCDE", 10, display::kCentre, "..ABCDE..."},
      {"ABCDE", 10, display::kRight, ".....ABCDE"},
      {"ABCDE", 8, 0, "ABCDE..."},
      {"abc", 0, display::kUpperCase, "ABC"},
  };
  int row = 1;
  for (const Case& c : cases) {
    screen.PutText(c.text, row, 1, c.width, '.', c.flags);
    EXPECT_EQ(Shown(row, 1, static_cast<int>(std::strlen(c.shown)) + 1), std::string(c.shown) + " ")
        << c.text;
    ++row;
  }
  screen.PutText("X", 1, 130, 10, '.', 0);  // cut at column 132
  EXPECT_EQ(ImageText(1, 130, 3), "X..");
}

TEST_F(ScreenTest, AttributesFollowTheCodesAndAreResetAfterEachCall) {
  for (int code = 0; code < 8; ++code)
    screen.PutText("X", 2, 1 + code, 0, ' ', static_cast<std::uint32_t>(code));
  const std::uint8_t expected[8] = {0x17, 0x71, 0x1E, 0x7E, 0x1C, 0x7C, 0x1C, 0x6C};
  for (int code = 0; code < 8; ++code) {
    EXPECT_EQ(AttributeAt(2, 1 + code), expected[code]) << code;
    EXPECT_EQ(screen.ScreenCode(2, 1 + code), code);
  }
  EXPECT_EQ(console.attribute(), 0x17);
  EXPECT_EQ(AttributeAt(25, 80), 0x17);  // cleared to white on blue
}

TEST_F(ScreenTest, DrawingTheSameTextTwiceWritesNothing) {
  screen.PutText("Register viewer", 5, 10, 30, ' ', display::kBright);
  console.ResetCounts();
  screen.PutText("Register viewer", 5, 10, 30, ' ', display::kBright);
  EXPECT_EQ(console.cells_written(), 0);
  screen.PutText("Register viewer", 5, 10, 30, ' ', display::kNormal);  // same text, other code
  EXPECT_EQ(console.cells_written(), 30);
}

// The link's idle routine turns the spinner every 10 ms; it moves at most
// once a kSpinnerPeriod, and calls in between write nothing.
TEST_F(ScreenTest, TheSpinnerTurnsAtMostOnceAPeriod) {
  const auto t0 = std::chrono::steady_clock::now();
  const auto tick = std::chrono::milliseconds(10);
  std::string turns;
  for (int i = 0; i <= 40; ++i) {  // 400 ms of ticks
    console.ResetCounts();
    const std::uint8_t before = screen.ScreenChar(kSpinnerRow, kSpinnerColumn);
    screen.TurnSpinner(t0 + i * tick);
    const std::uint8_t after = screen.ScreenChar(kSpinnerRow, kSpinnerColumn);
    if (after != before) turns += static_cast<char>(after);
    EXPECT_EQ(console.cells_written(), after != before ? 1 : 0) << i;
  }
  EXPECT_EQ(turns, "|\\-/|");  // at 0, 100, 200, 300 and 400 ms
}

TEST_F(ScreenTest, ShortUnchangedGapsAreRewrittenWithTheChanges) {
  screen.PutText("AAAAAAAAAAAAAAAAAAAA", 1, 1, 0, ' ', 0);
  console.ResetCounts();
  screen.PutText("BAAAAAB", 1, 1, 0, ' ', 0);  // a gap of 5: one run of 7
  EXPECT_EQ(console.write_calls(), 1);
  EXPECT_EQ(console.cells_written(), 7);
  screen.PutText("AAAAAAA", 1, 1, 0, ' ', 0);
  console.ResetCounts();
  screen.PutText("BAAAAAAB", 1, 1, 0, ' ', 0);  // a gap of 6: two runs of 1
  EXPECT_EQ(console.write_calls(), 2);
  EXPECT_EQ(console.cells_written(), 2);
  EXPECT_EQ(Shown(1, 1, 20), "BAAAAAABAAAAAAAAAAAA");
}

TEST_F(ScreenTest, ClearRowAndScreenFromAPosition) {
  for (int row = 1; row <= 25; ++row)
    screen.PutText(std::string(132, 'x'), row, 1, 0, ' ', display::kInverse);
  screen.ClearRowFrom(3, 70);
  EXPECT_EQ(Shown(3, 68, 13), "xx           ");
  EXPECT_EQ(ImageText(3, 69, 64), "x" + std::string(63, ' '));
  EXPECT_EQ(screen.ScreenCode(3, 100), 0);
  screen.ClearScreenFrom(20, 5);
  EXPECT_EQ(Shown(20, 1, 6), "xxxx  ");
  EXPECT_EQ(Shown(25, 1, 80), std::string(80, ' '));
  EXPECT_EQ(ImageText(19, 130, 3), "xxx");
  EXPECT_EQ(ImageText(20, 130, 3), "   ");
  EXPECT_EQ(AttributeAt(24, 40), 0x17);
}

TEST_F(ScreenTest, DrawFrameDrawsADoubleLineBoxOrBlanks) {
  screen.DrawFrame(2, 3, 5, 8, true);
  EXPECT_EQ(Shown(2, 3, 6), "\xC9\xCD\xCD\xCD\xCD\xBB");
  EXPECT_EQ(Shown(3, 3, 6), "\xBA    \xBA");
  EXPECT_EQ(Shown(5, 3, 6), "\xC8\xCD\xCD\xCD\xCD\xBC");
  screen.DrawFrame(2, 3, 5, 8, false);
  EXPECT_EQ(Shown(2, 3, 6), "      ");
}

TEST_F(ScreenTest, WindowOverAWindowIsRestoredExactly) {
  for (int row = 1; row <= 25; ++row)
    screen.PutTextF("row %02d %s", row, 1, 80, '-', static_cast<std::uint32_t>(row % 8), row, "text");
  platform::FakeConsole before = console;
  Window* first = screen.OpenWindow(5, 10, 15, 50, "FIRST");
  EXPECT_EQ(Shown(5, 28, 5), "FIRST");  // (10 + 50 - 5 + 1) / 2
  EXPECT_EQ(screen.ScreenCode(5, 28), display::kInverse);
  screen.PutText("inside", 8, 12, 0, ' ', display::kAlert);
  platform::FakeConsole with_first = console;
  Window* second = screen.OpenWindow(10, 40, 20, 70, "SECOND");
  EXPECT_EQ(Shown(10, 40, 1), "\xC9");
  screen.CloseWindow(second);
  EXPECT_EQ(second, nullptr);
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      ASSERT_EQ(console.At(r, c).character, with_first.At(r, c).character) << r << "," << c;
      ASSERT_EQ(console.At(r, c).attribute, with_first.At(r, c).attribute) << r << "," << c;
    }
  screen.CloseWindow(first);
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      ASSERT_EQ(console.At(r, c).character, before.At(r, c).character) << r << "," << c;
      ASSERT_EQ(console.At(r, c).attribute, before.At(r, c).attribute) << r << "," << c;
    }
  console.ResetCounts();
  screen.CloseWindow(first);  // a null handle does nothing
  EXPECT_EQ(console.cells_written(), 0);
}

TEST_F(ScreenTest, RepaintRedrawsTheImageAfterAnExternalProgram) {
  screen.PutText("Compile", 4, 29, 0, ' ', display::kInverse);
  const std::uint8_t junk[] = "garbage from the editor";
  console.MoveTo(3, 25);
  console.Write(junk, sizeof junk - 1);
  screen.MarkScreenDirty();
  Type("x");
  EXPECT_EQ(screen.GetKey(), 'x');
  EXPECT_EQ(Shown(4, 25, 12), "    Compile ");
  EXPECT_EQ(AttributeAt(4, 29), 0x71);
  console.Resize();  // a resize also repaints
  Type("y");
  console.MoveTo(3, 25);
  console.Write(junk, sizeof junk - 1);
  EXPECT_EQ(screen.GetKey(), 'y');
  EXPECT_EQ(Shown(4, 25, 12), "    Compile ");
}

TEST_F(ScreenTest, AnExternalProgramGetsTheTerminalAndTheScreenComesBack) {
  screen.PutText("main screen", 1, 1, 0, ' ', display::kBright);
  EXPECT_EQ(screen.ScreenConsole(), &console);
  screen.SuspendScreen();
  EXPECT_TRUE(console.suspended());
  console.ClearToEndOfScreen();  // what the editor leaves behind
  screen.ResumeScreen();
  EXPECT_FALSE(console.suspended());
  EXPECT_EQ(screen.PollKey(), 0);  // the first key read repaints
  EXPECT_EQ(Shown(1, 1, 11), "main screen");
  EXPECT_EQ(AttributeAt(1, 1), 0x1E);
}

TEST_F(ScreenTest, RawKeysBypassTheQueueTheMappingAndTheHotKeys) {
  screen.AddHotKey(key::kF1, [](Screen&, int, int, void*) { ADD_FAILURE() << "hot key ran"; });
  screen.PushKeys("q");
  console.PressExtended(scan::kF1);
  console.PressExtended(scan::kCtrlEnd);
  platform::RawKey raw;
  ASSERT_TRUE(screen.ReadRawKey(raw, 0));
  EXPECT_EQ(raw, (platform::RawKey{0x00, scan::kF1}));
  ASSERT_TRUE(screen.ReadRawKey(raw, 0));
  EXPECT_EQ(raw, (platform::RawKey{0xE0, scan::kCtrlEnd}));
  EXPECT_FALSE(screen.ReadRawKey(raw, 0));
  screen.SetSignalKeysAsCharacters(true);
  EXPECT_TRUE(console.signal_keys_as_chars());
  screen.SetSignalKeysAsCharacters(false);
  screen.RemoveHotKey(key::kF1);
  EXPECT_EQ(screen.GetKey(), 'q');
}

TEST(KeyCodes, RawKeysMapToToolkitCodes) {
  struct Case {
    RawKey raw;
    int code;
  } cases[] = {
      {{0x00, scan::kF1}, key::kF1},
      {{0x00, scan::kF10}, key::kF10},
      {{0xE0, scan::kDown}, key::kDown},
      {{0xE0, scan::kUp}, key::kUp},
      {{0xE0, scan::kLeft}, key::kLeft},
      {{0xE0, scan::kRight}, key::kRight},
      {{0xE0, scan::kHome}, key::kHome},
      {{1, 0}, key::kHome},
      {{0xE0, scan::kEnd}, key::kEnd},
      {{7, 0}, key::kEnd},
      {{25, 0}, key::kDeleteField},
      {{4, 0}, key::kDeleteToEnd},
      {{21, 0}, key::kDeleteToStart},
      {{6, 0}, key::kWordRight},
      {{18, 0}, key::kWordLeft},
      {{0xE0, scan::kDel}, key::kDel},
      {{22, 0}, key::kDel},
      {{8, 0}, key::kBackspace},
      {{0xE0, scan::kPageDown}, key::kPageDown},
      {{0xE0, scan::kPageUp}, key::kPageUp},
      {{0xE0, scan::kIns}, -1},
      {{0x00, 8}, key::kDelChar},
      {{0xE0, scan::kCtrlEnd}, 0},
      {{0xE0, scan::kF11}, 0},
      {{'a', 0}, 'a'},
      {{13, 0}, 13},
      {{10, 0}, 10},
      {{27, 0}, 27},
      {{9, 0}, 9},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KeyCodeOf(c.raw), c.code) << int(c.raw.code) << "/" << int(c.raw.second);
}

TEST_F(ScreenTest, InsToggleInsertModeAndUnmappedKeysAreSkipped) {
  EXPECT_TRUE(screen.InsertMode());
  console.PressExtended(scan::kIns);
  console.PressExtended(scan::kCtrlEnd);
  Type("z");
  EXPECT_EQ(screen.GetKey(), 'z');
  EXPECT_FALSE(screen.InsertMode());
  EXPECT_EQ(screen.PollKey(), 0);
}

TEST_F(ScreenTest, TheCursorShapeFollowsInsertMode) {
  using Shape = platform::Console::CursorShape;
  screen.ShowCursor();
  EXPECT_EQ(console.cursor_shape(), Shape::kUnderline);
  console.PressExtended(scan::kIns);
  Type("a");
  screen.GetKey();
  EXPECT_EQ(console.cursor_shape(), Shape::kBlock);  // shown again at once
  EXPECT_TRUE(console.cursor_visible());
  EXPECT_TRUE(screen.CursorVisible());
  screen.HideCursor();
  EXPECT_FALSE(console.cursor_visible());
  EXPECT_FALSE(screen.CursorVisible());
}

TEST_F(ScreenTest, TypedAheadKeysComeFirst) {
  Type("c");
  screen.PushKeys("ab");
  EXPECT_EQ(screen.PollKey(), 'a');
  EXPECT_EQ(screen.GetKey(), 'b');
  EXPECT_EQ(screen.GetKey(), 'c');
  const std::string many(101, 'k');
  screen.PushKeys(many.c_str());  // the 101st does not fit
  EXPECT_EQ(console.beeps(), 1);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(screen.PollKey(), 'k');
  EXPECT_EQ(screen.PollKey(), 0);
}

TEST_F(ScreenTest, AKeyPutBackComesBeforeTheKeysQueuedBehindIt) {
  Type("d");
  screen.UngetKey('z');  // in front of a fresh ring: before its first cell
  screen.PushKeys("abc");
  for (int tick = 0; tick < 3; ++tick) screen.UngetKey(screen.PollKey());
  EXPECT_EQ(screen.GetKey(), 'z');
  screen.UngetKey('z');
  for (const char expected : std::string("zabcd")) EXPECT_EQ(screen.GetKey(), expected);
  // A full queue takes nothing more, with a beep.
  screen.PushKeys(std::string(99, 'k').c_str());
  screen.UngetKey('x');
  EXPECT_EQ(console.beeps(), 0);
  screen.UngetKey('y');
  EXPECT_EQ(console.beeps(), 1);
  EXPECT_EQ(screen.PollKey(), 'x');
  for (int i = 0; i < 99; ++i) ASSERT_EQ(screen.PollKey(), 'k');
  EXPECT_EQ(screen.PollKey(), 0);
}

struct HandlerSeen {
  int calls = 0;
  int key_inside = 0;
};
void ReadingHandler(Screen& screen, int key_code, int position, void* context) {
  auto& seen = *static_cast<HandlerSeen*>(context);
  ++seen.calls;
  EXPECT_EQ(key_code, key::kF2);
  EXPECT_EQ(position, -1);
  seen.key_inside = screen.GetKey();  // its own key reaches it: never re-entered
}

TEST_F(ScreenTest, HotKeysRunInsteadOfTheKeyAndAreNeverReEntered) {
  HandlerSeen seen;
  screen.AddHotKey(key::kF2, ReadingHandler, &seen);
  Key(key::kF2);
  Key(key::kF2);
  Type("q");
  EXPECT_EQ(screen.GetKey(), 'q');
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.key_inside, key::kF2);
  screen.RemoveHotKey(key::kF2);
  Key(key::kF2);
  EXPECT_EQ(screen.GetKey(), key::kF2);
}

TEST(CharSets, SpecsBuildTheRightMembers) {
  struct Case {
    const char* spec;
    const char* members;
    const char* non_members;
  } cases[] = {
      {"0-9, ", "0123456789, ", "-/:a"},
      {"-0-9", "-059", "/a "},
      {" -~", " A~z!", "\x7F\x1F"},
      {"a-", "a-", "b"},
      {"z-a", "z-a", "b"},
      {"\r\033", "\r\033", "\n"},
      {"A-Z0-9$.\\_~:", "AZ09$.\\_~:", "a/"},
  };
  for (const Case& c : cases) {
    CharSet set;
    MakeCharSet(c.spec, set);
    for (const char* m = c.members; *m != '\0'; ++m) EXPECT_TRUE(InCharSet(*m, set)) << c.spec << " " << *m;
    for (const char* m = c.non_members; *m != '\0'; ++m)
      EXPECT_FALSE(InCharSet(*m, set)) << c.spec << " " << *m;
  }
  CharSet high;
  MakeCharSet("\x8A\x8B", high);
  EXPECT_TRUE(InCharSet(key::kDown, high));
  EXPECT_FALSE(InCharSet(key::kLeft, high));
}

class PrintScreenTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    directory = std::filesystem::temp_directory_path() / ("txl_print_" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    old = std::filesystem::current_path();
    std::filesystem::current_path(directory);
  }
  void TearDown() override {
    std::filesystem::current_path(old);
    std::filesystem::remove_all(directory);
    ScreenTest::TearDown();
  }
  static std::string Read(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path directory, old;
};

TEST_F(PrintScreenTest, DumpsTheScreenWithFramesAndUnderlines) {
  screen.PutText("Development", 4, 1, 0, ' ', display::kInverse);
  screen.PutText("Hi", 4, 20, 0, ' ', display::kBright);
  screen.PutText("Err", 4, 30, 0, ' ', display::kAlert);
  Window* w = screen.OpenWindow(6, 1, 8, 10, "");
  screen.PutText(std::string("\x01"), 7, 2, 0, ' ', 0);
  screen.AddHotKey(key::kF1, PrintScreen);
  Key(key::kF1);
  Key(key::kF1);  // inside the prompt: no second print screen
  Type("dump.txt\r");
  Type("x");  // closes the window that says where the dump went
  Type("q");
  EXPECT_EQ(screen.GetKey(), 'q');
  EXPECT_EQ(Shown(12, 22, 10), "          ") << "the message window is gone";
  screen.CloseWindow(w);
  const std::string dump = Read("DUMP.TXT");
  // The dump is text for a printer: on Windows each row's LF is CR LF.
#ifdef _WIN32
  const std::string line_end = "\r\n";
#else
  const std::string line_end = "\n";
#endif
  const std::size_t row = 161 + line_end.size();
  ASSERT_EQ(dump.size(), 25u * row + 1);
  const std::string row4 = dump.substr(3 * row, row);
  EXPECT_EQ(row4.substr(0, 34), "Development        Hi        Err  ");
  EXPECT_EQ(row4[80], '\r');
  EXPECT_EQ(row4.substr(81, 34), "___________                  ___  ");
  EXPECT_EQ(row4.substr(161), line_end);
  EXPECT_EQ(dump.substr(5 * row, 10), "+--------+");
  EXPECT_EQ(dump.substr(6 * row, 10), "|.       |");
  EXPECT_EQ(dump.back(), '\f');
  EXPECT_EQ(Shown(11, 22, 12), std::string(12, ' '));  // the window is gone
}

TEST_F(PrintScreenTest, SaysWhichFileTookTheDump) {
#ifdef _WIN32
  GTEST_SKIP() << "the default name LPT1: is the printer port on Windows";
#endif
  screen.AddHotKey(key::kF1, PrintScreen);
  // F2 looks at the screen while the message waits for its key.
  static std::string shown;
  screen.AddHotKey(key::kF2, [](Screen& s, int, int, void*) {
    for (int row = 11; row <= 13; ++row) {
      for (int column = 22; column < 44; ++column) shown += static_cast<char>(s.ScreenChar(row, column));
      shown += '|';
    }
  });
  Key(key::kF1);
  Type("\r");  // the default name
  Key(key::kF2);
  Type("x");  // closes the message
  Type("q");
  EXPECT_EQ(screen.GetKey(), 'q');
  EXPECT_TRUE(std::filesystem::exists("LPT1:"));
  EXPECT_EQ(shown, "Screen printed to file|LPT1:                 |Press any key.        |");
  EXPECT_EQ(Shown(11, 22, 22), std::string(22, ' ')) << "the message window is gone";
}

TEST_F(PrintScreenTest, AFileThatCannotBeOpenedIsReportedAndAskedAgain) {
  std::filesystem::create_directory(directory / "TAKEN");
  screen.AddHotKey(key::kF1, PrintScreen);
  Key(key::kF1);
  Type("taken\r");
  Key(key::kF10);  // acknowledges "Can't open file "TAKEN" for write."
  Key(key::kEsc);  // gives up at the prompt
  Type("q");
  EXPECT_EQ(screen.GetKey(), 'q');
  EXPECT_FALSE(std::filesystem::exists("LPT1:"));
}

}  // namespace
}  // namespace txl::ui
