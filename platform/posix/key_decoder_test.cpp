#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
}  // namespace txl::platform
