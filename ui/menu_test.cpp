#include "ui/menu.h"

#include "ui/box.h"
#include "ui/ui_fixture.h"

namespace txl::ui {
namespace {

const char* const kMainMenu[] = {"Development",
                                 "Read source from disk",
                                 "Write source to disk",
                                 "eDit",
                                 "Compile",
                                 "View errors",
                                 "print Source",
                                 "print Errors",
                                 "downLoad compiled work file",
                                 "eRase file",
                                 nullptr,
                                 "Utilities",
                                 "View module registers",
                                 "Terminal emulator",
                                 "downLoad pre-compiled file",
                                 "Baud rate calculator",
                                 "CTS Monitor",
                                 nullptr,
                                 "Setup",
                                 "Sy/Max communications",
                                 "Terminal emulator",
                                 "Editor",
                                 "Register viewer",
                                 "Load from file",
                                 nullptr,
                                 "Quit",
                                 nullptr,
                                 nullptr};

using MenuTest = ScreenTest;

TEST_F(MenuTest, BarTitlesStandAtTheirColumns) {
  Key(key::kEsc);
  EXPECT_EQ(RunMenu(screen, kMainMenu, 4, 101), 0);
  EXPECT_EQ(Shown(4, 1, 11), "Development");
  EXPECT_EQ(Shown(4, 29, 9), "Utilities");
  EXPECT_EQ(Shown(4, 55, 5), "Setup");
  EXPECT_EQ(Shown(4, 77, 4), "Quit");
  EXPECT_EQ(screen.ScreenCode(4, 1), display::kBright);  // selected: normal code, capitals bright
  EXPECT_EQ(screen.ScreenCode(4, 2), display::kNormal);
  EXPECT_EQ(screen.ScreenCode(4, 29), display::kInverse | display::kBright);
  EXPECT_EQ(screen.ScreenCode(4, 30), display::kInverse);
  EXPECT_EQ(screen.ScreenCode(4, 12), display::kInverse);  // the bar between the titles
  EXPECT_EQ(screen.ScreenCode(4, 80), display::kInverse);
}

TEST_F(MenuTest, PullDownsOpenAtTheirColumns) {
  struct Case {
    int group;
    int left;
    int right;  // left + longest item + 2
  } cases[] = {{1, 1, 30}, {2, 24, 52}, {3, 45, 68}};
  // The list is looked at while it is open, from inside a hot key.
  struct Look {
    const platform::FakeConsole* seen;
    int left, right;
  } look{&console, 0, 0};
  screen.AddHotKey(
      key::kF9,
      [](Screen&, int, int, void* context) {
        const auto& [seen, left, right] = *static_cast<const Look*>(context);
        EXPECT_EQ(seen->At(4, left - 1).character, 0xC9) << left;
        EXPECT_EQ(seen->At(4, right - 1).character, 0xBB) << right;
      },
      &look);
  for (const Case& c : cases) {
    look.left = c.left;
    look.right = c.right;
    Key('\r');
    Key(key::kF9);
    Key(key::kEsc);
    Key(key::kEsc);
    EXPECT_EQ(RunMenu(screen, kMainMenu, 4, c.group * 100 + 1), 0);
  }
}

TEST_F(MenuTest, LettersChooseTheFirstCapitalMatch) {
  Key('\r');
  Type("r");  // "Read source from disk", not "eRase file"
  EXPECT_EQ(RunMenu(screen, kMainMenu, 4, 101), 101);
  Type("u");
  Type("c");  // "CTS Monitor" answers to C
  EXPECT_EQ(RunMenu(screen, kMainMenu, 4, 101), 205);
  Type("q");
  EXPECT_EQ(RunMenu(screen, kMainMenu, 4, 101), 400);
  Type("sx");  // no item answers to x: a beep
  Key(key::kEsc);
  Key(key::kEsc);
  EXPECT_EQ(RunMenu(screen, kMainMenu, 4, 101), 0);
  EXPECT_EQ(console.beeps(), 1);
}

TEST_F(MenuTest, ArrowsMoveAndThePreviousChoiceIsKept) {
  Key('\r');
  Key(key::kDown);
  Key(key::kDown);
  Key('\r');
  EXPECT_EQ(RunMenu(screen, kMainMenu, 4, 201), 203);
  Key('\r');
  Key('\r');
  EXPECT_EQ(RunMenu(screen, kMainMenu, 4, 203), 203);
  Key('\r');
  EXPECT_EQ(RunMenu(screen, kMainMenu, 4, 999), 400);  // clamped to the last group, which has no items
  Key('\r');
  Key(key::kUp);  // from item 99, clamped to the last
  Key('\r');
  EXPECT_EQ(RunMenu(screen, kMainMenu, 4, 199), 108);
  Key('\r');
  Key(key::kUp);  // at the first item nothing happens
  Key('\r');
  EXPECT_EQ(RunMenu(screen, kMainMenu, 4, 100), 101);
}

TEST_F(MenuTest, LeftAndRightInAListOpenTheNeighbouringList) {
  Key('\r');
  Key(key::kRight);  // Development -> Utilities
  Key(key::kRight);  // Utilities -> Setup
  Key(key::kLeft);   // Setup -> Utilities
  Key(key::kDown);
  Key('\r');
  EXPECT_EQ(RunMenu(screen, kMainMenu, 4, 101), 202);
  // Right on the last group with a list moves the bar to Quit without
  // choosing it; ENTER then does.
  Key('\r');
  Key(key::kRight);
  Key('\r');
  EXPECT_EQ(RunMenu(screen, kMainMenu, 4, 301), 400);
  // ESC in a list goes back to the bar with the same group selected.
  Key('\r');
  Key(key::kEsc);
  Key(key::kRight);
  Key('\r');
  Key('\r');
  EXPECT_EQ(RunMenu(screen, kMainMenu, 4, 101), 201);
  // LF typed on the bar over a group without items (Ctrl-J on "Quit")
  // selects it without choosing it, whatever the previous result was.
  Key(key::kRight);
  Key(key::kRight);
  Key(key::kLineFeed);
  Key(key::kLeft);
  Key('\r');
  Key('\r');
  EXPECT_EQ(RunMenu(screen, kMainMenu, 4, 203), 303);
}

TEST_F(MenuTest, PullDownIsMovedLeftAtTheRightEdgeAndRestoresTheScreen) {
  const char* const items[] = {"One", "Twelve letters", nullptr};
  screen.PutText("under the list", 6, 66, 0, ' ', display::kBright);
  Key(key::kDown);
  Key('\r');
  EXPECT_EQ(PullDown(screen, items, 5, 70, 1, false), 2);
  EXPECT_EQ(Shown(6, 66, 14), "under the list");
  EXPECT_EQ(screen.ScreenCode(6, 66), display::kBright);
  EXPECT_EQ(Shown(5, 64, 1), " ");
  Type("t");
  EXPECT_EQ(PullDown(screen, items, 5, 70, 1, false), 2);
  Key(key::kRight);  // without neighbour keys: a beep
  Key('\r');
  EXPECT_EQ(PullDown(screen, items, 5, 70, 1, false), 1);
  EXPECT_EQ(console.beeps(), 1);
}

// ---- Boxes --------------------------------------------------------------

using BoxTest = ScreenTest;

TEST_F(BoxTest, ErrorBoxSpansTheColumnsForItsMessage) {
  screen.AddHotKey(
      key::kF9,
      [](Screen&, int, int, void* context) {
        const auto* seen = static_cast<const platform::FakeConsole*>(context);
        EXPECT_EQ(seen->At(21, 54).character, 0xC9);
        EXPECT_EQ(seen->At(21, 78).character, 0xBB);
        EXPECT_EQ(seen->At(23, 54).character, 0xC8);
        EXPECT_EQ(seen->Text(21, 64, 5), "ERROR");
        EXPECT_EQ(seen->Text(22, 56, 20), "Twenty characters!!!");
        EXPECT_EQ(seen->At(22, 56).attribute, 0x1C);
      },
      &console);
  screen.PutText("kept", 23, 60, 0, ' ', display::kInverse);
  Key(key::kF9);
  Type("x");
  Key(key::kF10);
  EXPECT_EQ(ErrorBox(screen, "Twenty characters!!!"), 1);
  EXPECT_EQ(console.beeps(), 2);  // once on showing, once for the x
  EXPECT_EQ(Shown(23, 55, 25), "     kept                ");
  EXPECT_EQ(screen.ScreenCode(23, 60), display::kInverse);
  Key(key::kEsc);
  EXPECT_EQ(ErrorBoxF(screen, "Can't open %s", "X"), 0);
}

TEST_F(BoxTest, WithoutTrapErrorsTheLinkErrorGoesToTheMessageLine) {
  SetTrapErrors(screen, false);
  SetErrorLineSource(
      screen, [](const void*) -> const char* { return "(3) Timeout"; }, nullptr);
  EXPECT_EQ(ErrorBox(screen, "not shown"), 1);
  EXPECT_EQ(Shown(25, 40, 12), "(3) Timeout ");
  EXPECT_EQ(screen.ScreenCode(25, 40), display::kAlert);
  SetErrorLineSource(
      screen, [](const void*) -> const char* { return nullptr; }, nullptr);  // no link open
  EXPECT_EQ(ErrorBox(screen, "No link"), 1);
  EXPECT_EQ(Shown(25, 40, 12), "No link     ");
  EXPECT_EQ(console.keys_left(), 0u);

  // A terminal of 24 rows has no line 25: the error goes to row 3, under
  // the title block.
  console.SetVisibleRows(24);
  EXPECT_EQ(screen.BottomRow(), 24);
  EXPECT_EQ(ErrorBox(screen, "Short terminal"), 1);
  EXPECT_EQ(Shown(3, 40, 15), "Short terminal ");
  EXPECT_EQ(Shown(25, 40, 12), "No link     ");
}

// The settings belong to the screen: a new one starts with Trap Errors on
// and no error line source.
TEST_F(BoxTest, InitScreenResetsTheSettings) {
  SetTrapErrors(screen, false);
  SetErrorLineSource(
      screen, [](const void*) -> const char* { return "(3) Timeout"; }, nullptr);
  screen.InitScreen(console);
  EXPECT_TRUE(TrapErrors(screen));
  SetTrapErrors(screen, false);
  EXPECT_EQ(ErrorBox(screen, "the message"), 1);
  EXPECT_EQ(Shown(25, 40, 12), "the message ");
}

TEST_F(BoxTest, AlertBoxClosesOnLineFeedToo) {
  SetTrapErrors(screen, false);
  Key(key::kLineFeed);
  EXPECT_EQ(AlertBox(screen, "Program code too long.  Load aborted."), 0);
  SetTrapErrors(screen, true);
  Key(key::kF10);
  EXPECT_EQ(AlertBox(screen, "x"), 1);
}

TEST_F(BoxTest, ConfirmAnswers) {
  struct Case {
    const char* keys;
    int answer;
  } cases[] = {{"\r", 1}, {"s", 1}, {"Y", 1}, {"y", 1}, {"S", 1}, {"\033", 0}, {"n", 0}, {"N", 0}, {"xy", 1}};
  for (const Case& c : cases) {
    Type(c.keys);
    EXPECT_EQ(Confirm(screen, "Successful compile. Download now?"), c.answer) << c.keys;
  }
  EXPECT_EQ(console.beeps(), 1);
  screen.AddHotKey(
      key::kF9,
      [](Screen&, int, int, void* context) {
        const auto* seen = static_cast<const platform::FakeConsole*>(context);
        // Columns 1 to L + 5 = 8; the title starts at (1 + 8 - 7 + 1) / 2 = 1.
        EXPECT_EQ(seen->Text(21, 0, 8), "CONFIRM\xBB");
        EXPECT_EQ(seen->At(23, 0).character, 0xC8);
        EXPECT_EQ(seen->Text(22, 2, 5), " Ok? ");
      },
      &console);
  Key(key::kF9);
  Type("y");
  EXPECT_EQ(Confirm(screen, "Ok?"), 1);
}

}  // namespace
}  // namespace txl::ui
