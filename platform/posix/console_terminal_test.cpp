#include "platform/console_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace txl::platform {
namespace {

// A pseudo-terminal of 80 x 25 with the program's side as `slave`.
class PtyTest : public ::testing::Test {
 public:
  void SetUp() override {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    ASSERT_EQ(tcgetattr(slave, &original), 0);
  }
  void TearDown() override {
    close(master);
    close(slave);
  }
  // Everything the program has written so far.
  std::string Output() {
    std::string out;
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) return out;
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return out;
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }
  void SetSize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master, TIOCSWINSZ, &size);
  }
  bool Restored() {
    termios now{};
    tcgetattr(slave, &now);
    return now.c_lflag == original.c_lflag && now.c_iflag == original.c_iflag;
  }

  int master = -1, slave = -1;
  termios original{};
};

TEST_F(PtyTest, TakesTheTerminalAndGivesItBack) {
  {
    TerminalConsole console(slave, slave, TerminalConsole::Colours::kColour);
    termios raw{};
    tcgetattr(slave, &raw);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(raw.c_lflag & ISIG, 0u);
    const std::string start = Output();
    EXPECT_NE(start.find("\033[?1049h"), std::string::npos);           // the alternate screen
    EXPECT_NE(start.find("\033[0;37;44m\033[2J"), std::string::npos);  // cleared white on blue
    console.SetSignalKeysAsCharacters(true);
    tcgetattr(slave, &raw);
    EXPECT_EQ(raw.c_lflag & ISIG, 0u);
    console.Flush();
    EXPECT_EQ(Output(), "");  // nothing to say: nothing written
  }
  EXPECT_TRUE(Restored());
  EXPECT_NE(Output().find("\033[?25h\033[?1049l"), std::string::npos);
}

// The descriptors of this process that are pipes, with their close-on-exec
// flags.
std::map<int, bool> PipesAndCloseOnExec() {
  std::map<int, bool> pipes;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec).string().rfind("pipe:", 0) != 0) continue;
    const int fd = std::stoi(entry.path().filename().string());
    pipes[fd] = (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
  }
  return pipes;
}

// The editor and the compiler run while the console is open: none of the
// descriptors it makes (the resize wake-up pipe) may be left open in them.
// (The pipe is made once a process; ctest runs each test in its own.)
TEST_F(PtyTest, ItsDescriptorsAreClosedInProgramsItStarts) {
  const std::map<int, bool> before = PipesAndCloseOnExec();
  TerminalConsole console(slave, slave, TerminalConsole::Colours::kColour);
  for (const auto& [fd, close_on_exec] : PipesAndCloseOnExec()) {
    if (!before.contains(fd)) {
      EXPECT_TRUE(close_on_exec) << "descriptor " << fd;
    }
  }
}

TEST_F(PtyTest, SuspendGivesTheTerminalToAnotherProgramUntilResume) {
  TerminalConsole console(slave, slave);
  console.Suspend();
  EXPECT_TRUE(Restored());
  EXPECT_NE(Output().find("\033[?1049l"), std::string::npos);
  console.Resume();
  EXPECT_FALSE(Restored());
  EXPECT_NE(Output().find("\033[?1049h"), std::string::npos);
}

TEST_F(PtyTest, WritesColoursBoxesAndPositionsOnlyWhenTheyChange) {
  TerminalConsole console(slave, slave, TerminalConsole::Colours::kColour);
  Output();
  const std::uint8_t frame[] = {0xC9, 0xCD, 0xBB, 'A'};
  console.MoveTo(2, 9);
  console.SetAttribute(0x7E);
  console.Write(frame, sizeof frame);
  console.Write(frame + 3, 1);  // continues where the last write ended
  console.Flush();
  EXPECT_EQ(Output(),
            "\033[3;10H\033[0;93;47m\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"
            "AA");
  console.MoveTo(24, 79);
  console.SetAttribute(0x1C);
  console.Write(frame + 3, 1);
  console.Flush();
  EXPECT_EQ(Output(), "\033[25;80H\033[0;91;44mA");
}

TEST_F(PtyTest, CursorShapeIsSentOnlyWhileTheCursorShows) {
  TerminalConsole console(slave, slave);
  Output();
  console.SetCursorShape(Console::CursorShape::kBlock);
  console.Flush();
  EXPECT_EQ(Output(), "");
  console.MoveTo(4, 9);
  console.ShowCursor(true);
  console.Flush();
  EXPECT_EQ(Output(), "\033[5;10H\033[2 q\033[?25h");
  console.SetCursorShape(Console::CursorShape::kUnderline);
  console.Flush();
  EXPECT_EQ(Output(), "\033[4 q");
}

TEST_F(PtyTest, MonochromeTerminalsGetInverseAndBold) {
  TerminalConsole console(slave, slave, TerminalConsole::Colours::kMonochrome);
  Output();
  const std::uint8_t a = 'A';
  const struct {
    std::uint8_t attribute;
    const char* sequence;
  } cases[] = {{0x71, "\033[0;7m"},
               {0x1E, "\033[0;1m"},
               {0x1C, "\033[0;1;4m"},
               {0x6C, "\033[0;7;1;4m"},
               {0x17, "\033[0m"}};
  for (const auto& c : cases) {
    console.SetAttribute(c.attribute);
    console.Write(&a, 1);
    console.Flush();
    EXPECT_NE(Output().find(c.sequence), std::string::npos) << int(c.attribute);
  }
}

TEST_F(PtyTest, KeysArriveDecodedAndALoneEscWithoutWaitingForMore) {
  TerminalConsole console(slave, slave);
  ASSERT_EQ(write(master, "\033OP", 3), 3);
  RawKey key;
  ASSERT_EQ(console.ReadInput(1000, key), InputEvent::kKey);
  EXPECT_EQ(key, (RawKey{0x00, scan::kF1}));
  ASSERT_EQ(write(master, "\033", 1), 1);
  ASSERT_EQ(console.ReadInput(1000, key), InputEvent::kKey);
  EXPECT_EQ(key, (RawKey{27, 0}));
  EXPECT_EQ(console.ReadInput(0, key), InputEvent::kNone);
}

TEST_F(PtyTest, ASmallTerminalGetsANoticeUntilItIsLargeEnough) {
  SetSize(60, 20);
  TerminalConsole console(slave, slave);
  EXPECT_TRUE(console.TooSmall());
  EXPECT_NE(Output().find("The terminal is 60 x 20; this program needs 80 x 24."), std::string::npos);
  const std::uint8_t a = 'A';
  console.Write(&a, 1);
  console.Flush();
  EXPECT_EQ(Output(), "");  // dropped while too small
  SetSize(100, 30);
  raise(SIGWINCH);
  RawKey key;
  EXPECT_EQ(console.ReadInput(1000, key), InputEvent::kResize);
  EXPECT_FALSE(console.TooSmall());
}

// 24 rows are enough: everything but the last row is shown, and what is
// drawn on the last row sends nothing (no cursor move that would land on
// row 24 and overwrite it).
TEST_F(PtyTest, ATerminalOf24RowsShowsAllButTheLastRow) {
  SetSize(80, 24);
  TerminalConsole console(slave, slave);
  EXPECT_FALSE(console.TooSmall());
  EXPECT_EQ(console.VisibleRows(), kConsoleRows - 1);
  Output();
  const std::uint8_t text[] = {'H', 'i'};
  console.MoveTo(kConsoleRows - 1, 0);
  console.Write(text, 2);
  console.ClearToEndOfRow();
  console.Flush();
  EXPECT_EQ(Output().find("Hi"), std::string::npos);
  console.MoveTo(kConsoleRows - 2, 0);
  console.Write(text, 2);
  console.Flush();
  EXPECT_NE(Output().find("\033[24HHi"), std::string::npos);
  SetSize(80, 25);
  raise(SIGWINCH);
  RawKey key;
  EXPECT_EQ(console.ReadInput(1000, key), InputEvent::kResize);
  EXPECT_EQ(console.VisibleRows(), kConsoleRows);
}

// The terminal is given back however the program ends.
TEST_F(PtyTest, RestoredOnSignalsAndExit) {
  struct Case {
    const char* how;
    int signal;  // 0: exit(3)
  } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"abort", SIGABRT}, {"exit", 0}};
  for (const Case& c : cases) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto* console = new TerminalConsole(slave, slave);  // never destroyed
      console->Flush();
      if (c.signal != 0) raise(c.signal);
      std::exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.signal != 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.how;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << c.how;
    }
    EXPECT_TRUE(Restored()) << c.how;
    EXPECT_NE(Output().find("\033[?1049l"), std::string::npos) << c.how;
  }
}

}  // namespace
}  // namespace txl::platform
