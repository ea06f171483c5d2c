#include "platform/console_terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace txl::platform {
namespace {

std::vector<RawKey> Decode(const std::string& bytes) {
  KeyDecoder decoder;
  decoder.Feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  std::vector<RawKey> keys;
  RawKey key;
  while (decoder.Next(key, false)) keys.push_back(key);
  while (decoder.Next(key, true)) keys.push_back(key);  // what the escape wait would give up on
  return keys;
}

RawKey Fn(std::uint8_t second) { return RawKey{0x00, second}; }
RawKey Cursor(std::uint8_t second) { return RawKey{0xE0, second}; }
RawKey Char(std::uint8_t c) { return RawKey{c, 0}; }

TEST(KeyDecoder, SequencesOfTheTerminalsInUse) {
  struct Case {
    const char* terminal;
    std::string bytes;
    std::vector<RawKey> keys;
  } cases[] = {
      {"xterm", "\033OP\033OQ\033OR\033OS", {Fn(0x3B), Fn(0x3C), Fn(0x3D), Fn(0x3E)}},
      {"xterm",
       "\033[15~\033[17~\033[18~\033[19~\033[20~\033[21~",
       {Fn(0x3F), Fn(0x40), Fn(0x41), Fn(0x42), Fn(0x43), Fn(0x44)}},
      {"xterm",
       "\033[A\033[B\033[D\033[C",
       {Cursor(scan::kUp), Cursor(scan::kDown), Cursor(scan::kLeft), Cursor(scan::kRight)}},
      {"xterm",
       "\033[H\033[F\033OH\033OF",
       {Cursor(scan::kHome), Cursor(scan::kEnd), Cursor(scan::kHome), Cursor(scan::kEnd)}},
      {"xterm",
       "\033[2~\033[3~\033[5~\033[6~",
       {Cursor(scan::kIns), Cursor(scan::kDel), Cursor(scan::kPageUp), Cursor(scan::kPageDown)}},
      {"xterm",
       "\033[1;5F\033[1;5H\033[6;5~",
       {Cursor(scan::kCtrlEnd), Cursor(scan::kCtrlHome), Cursor(scan::kCtrlPageDown)}},
      {"xterm", "\033[1;2P\033OA", {Fn(0x3B), Cursor(scan::kUp)}},  // Shift-F1; application cursor mode
      {"tmux, screen",
       "\033[1~\033[4~\033OP\033[1;5F",
       {Cursor(scan::kHome), Cursor(scan::kEnd), Fn(0x3B), Cursor(scan::kCtrlEnd)}},
      {"Linux console",
       "\033[[A\033[[E\033[17~\033[1~\033[4~",
       {Fn(0x3B), Fn(0x3F), Fn(0x40), Cursor(scan::kHome), Cursor(scan::kEnd)}},
      {"rxvt",
       "\033[11~\033[7~\033[8~\033[8^\033[5^",
       {Fn(0x3B), Cursor(scan::kHome), Cursor(scan::kEnd), Cursor(scan::kCtrlEnd),
        Cursor(scan::kCtrlPageUp)}},
      {"keypad ENTER", "\033OM", {Char(13)}},
      {"Backspace as DEL", "\x7F\x08", {Char(8), Char(8)}},
      {"control keys", "\x01\x04\x19\r\n\t", {Char(1), Char(4), Char(25), Char(13), Char(10), Char(9)}},
      {"lone ESC", "\033", {Char(27)}},
      {"Alt-x", "\033x", {Char(27), Char('x')}},
      {"ESC ESC", "\033\033[A", {Char(27), Cursor(scan::kUp)}},
      {"unfinished sequence", "\033[1;5", {Char(27), Char('['), Char('1'), Char(';'), Char('5')}},
      {"reports and paste marks are dropped", "\033[?1;2ca\033[200~b\033[201~", {Char('a'), Char('b')}},
      {"unknown keys are dropped", "\033[99~\033OZc", {Char('c')}},
      {"UTF-8", "\xC3\xA9\xE2\x95\x90\xE2\x82\xAC", {Char(0x82), Char(0xCD), Char('?')}},
      {"broken UTF-8", "\xC3z", {Char('?'), Char('z')}},
  };
  for (const Case& c : cases) {
    const std::vector<RawKey> keys = Decode(c.bytes);
    ASSERT_EQ(keys.size(), c.keys.size()) << c.terminal;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(keys[i].code, c.keys[i].code) << c.terminal << " key " << i;
      EXPECT_EQ(keys[i].second, c.keys[i].second) << c.terminal << " key " << i;
    }
  }
}

TEST(KeyDecoder, RandomBytesAlwaysDecodeToAnEnd) {
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, static_cast<std::uint8_t>(seed >> 16); };
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    const int length = 1 + next() % 64;
    for (int i = 0; i < length; ++i) {
      const std::uint8_t b = next();
      bytes += static_cast<char>(b % 5 == 0 ? 0x1B : b % 7 == 0 ? '[' : b);  // rich in escapes
    }
    EXPECT_LE(Decode(bytes).size(), bytes.size());
  }
}

TEST(KeyDecoder, APartialSequenceWaitsForItsRest) {
  KeyDecoder decoder;
  RawKey key;
  decoder.Feed(reinterpret_cast<const std::uint8_t*>("\033["), 2);
  EXPECT_FALSE(decoder.Next(key, false));
  decoder.Feed(reinterpret_cast<const std::uint8_t*>("1;5F"), 4);
  ASSERT_TRUE(decoder.Next(key, false));
  EXPECT_EQ(key, Cursor(scan::kCtrlEnd));
  EXPECT_FALSE(decoder.HasPending());
}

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
  EXPECT_EQ(key, Fn(scan::kF1));
  ASSERT_EQ(write(master, "\033", 1), 1);
  ASSERT_EQ(console.ReadInput(1000, key), InputEvent::kKey);
  EXPECT_EQ(key, Char(27));
  EXPECT_EQ(console.ReadInput(0, key), InputEvent::kNone);
}

TEST_F(PtyTest, ASmallTerminalGetsANoticeUntilItIsLargeEnough) {
  SetSize(60, 20);
  TerminalConsole console(slave, slave);
  EXPECT_TRUE(console.TooSmall());
  EXPECT_NE(Output().find("The terminal is 60 x 20; this program needs 80 x 25."), std::string::npos);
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
