// Messages and events on the emulated module: TRANSMIT with the formatting
// functions and translations, ON RECEIVE patterns, ON TIMEOUT, ON CHANGE,
// WAIT and DELAY, several channels.
#include <gtest/gtest.h>

#include "emu/module.h"
#include "tests/emu/fixture.h"

namespace txl::testing {
namespace {

TEST(Transmit, EveryFormattingFunction) {
  const struct {
    const char* message;
    std::string sent;
  } cases[] = {
      {"\"AB\":\"C\\r\\n\"", "ABC\r\n"},
      {"HEX(R[50],4):\",\":HEX(R[51],VARIABLE):\",\":HEXLC(X00AF,4)", "0007,FFFD,00af"},
      {"DEC(R[51],VARIABLE):\",\":DEC(R[51],4):\",\":DEC(R[50],3):\",\":UNS(R[51],VARIABLE)",
       "-3,-003,007,65533"},
      {"OCT(8,VARIABLE):\",\":BIN(5,4):\",\":IDEC(42,5):\",\":IDEC(42,VARIABLE)", "10,0101,   42,42"},
      {"BCD(1234,2):BCD(56,VARIABLE)", "\x12\x34\x56"},
      {"BYTE(X41):WORD(X4243):RWORD(X4544)", "ABCDE"},
      {"RAW(R[60],3):\"|\":RAW(R[60],VARIABLE)", "HEL|HELLO"},
      {"\"<\":DEC(-5,VARIABLE R[70]):\">\":UNS(R[70],1)", "<-5>2"},
      {"\"[\":UNS($,1):\"]\"", "[2]"},
  };
  for (const auto& c : cases) {
    VirtualModule m;
    m.set(50, 7);
    m.set(51, static_cast<std::uint16_t>(-3));
    m.set(60, 0x4845);  // "HE"
    m.set(61, 0x4C4C);  // "LL"
    m.set(62, 0x4F00);  // "O"
    m.load(1, std::string("TRANSMIT ") + c.message);
    m.run(10);
    EXPECT_EQ(m.reg(emu::fault_register(1)), 0) << c.message;
    EXPECT_EQ(m.sent(1), c.sent) << c.message;
  }
}

TEST(Transmit, TranslationsBetweenTheirMarks) {
  VirtualModule m;
  m.load(1,
         "TRANSLATE 1: \"|\" = \"\\t\"\nTRANSLATE 2: \"AB\" = \"\"\n"
         "TRANSMIT \"a|\":TON(1):\"b|AB\":TON(2):\"|AB\":TOFF(1):\"|AB\":TOFF(2):\"AB\\n\"\n"
         "R[10] = \"x|y\":TON(1):\"|\"");
  m.run(10);
  EXPECT_EQ(m.reg(emu::fault_register(1)), 0);
  EXPECT_EQ(m.sent(1), "a|b\tAB\t|AB\n");
  EXPECT_EQ(m.reg(10), 0x787C);  // "x|"
  EXPECT_EQ(m.reg(11), 0x7909);  // "y\t"
}

TEST(Transmit, CapitalizeAndALinkPort) {
  VirtualModule m;
  m.load(2, "SET CAPITALIZE 1 TRANSMIT \"ok!\" SET MODE SYMAX TRANSMIT \"lost\"");
  m.run(10);
  EXPECT_EQ(m.sent(2), "OK!");
}

TEST(PortLines, RtsLightSettingsAndCts) {
  sim::ModuleConfig config;
  config.cts = 0x4;  // CTS of port 3 only
  VirtualModule m(config);
  m.load(3, "SET BAUD 19200 DATA 7 PARITY ODD STOP 2 LIGHT ON\nRTS = TRUE\nR[100].1 = CTS\nWAIT\n");
  m.load(2, "RTS = R[1].2 TOGGLE LIGHT TOGGLE LIGHT TOGGLE LIGHT\nR[101].1 = CTS\n");
  m.run(10);
  const emu::PortState p3 = m.module().port_state(3);
  EXPECT_EQ(p3.settings.baud, 19200u);
  EXPECT_EQ(p3.settings.data_bits, 7u);
  EXPECT_EQ(p3.settings.parity, 1u);
  EXPECT_EQ(p3.settings.stop_bits, 2u);
  EXPECT_TRUE(p3.light);
  EXPECT_TRUE(p3.rts);
  EXPECT_EQ(m.reg(100), 1);
  const emu::PortState p2 = m.module().port_state(2);
  EXPECT_TRUE(p2.rts);  // R[1].2: its own run bit
  EXPECT_TRUE(p2.light);
  EXPECT_EQ(m.reg(101), 0);
  EXPECT_EQ(m.module().port_state(1).settings.baud, 9600u);
}

TEST(OnReceive, LiteralParseAndMatchPatterns) {
  VirtualModule m;
  m.set(30, 0x0012);
  m.load(1,
         "R[100] = 0\n"
         "ON RECEIVE \"PING\\r\" GOTO PING\n"
         "ON RECEIVE \"S\":HEX(R[101],4):\",\":DEC(R[102],VARIABLE R[103]):\"\\r\" GOTO SETV\n"
         "ON RECEIVE \"M\":HEX((R[30]),2):BYTE(R[104]) GOTO MATCH\n"
         "WAIT\n"
         "PING: TRANSMIT \"PONG\" R[100] = R[100] + 1 RETURN\n"
         "SETV: R[105] = R[105] + 1 RETURN\n"
         "MATCH: R[106] = 1 RETURN\n");
  m.run(5);
  m.send(1, "PI");
  m.run(5);
  EXPECT_EQ(m.sent(1), "");  // a partial message waits
  m.send(1, "NG\r");
  m.run(5);
  EXPECT_EQ(m.sent(1), "PONG");
  m.send(1, "xxS00ff,-123\rS1234");  // noise first, and a partial one after
  m.run(5);
  EXPECT_EQ(m.reg(101), 0x00FF);
  EXPECT_EQ(m.sreg(102), -123);
  EXPECT_EQ(m.reg(103), 4);
  EXPECT_EQ(m.reg(105), 1);
  m.send(1, ",x\r");  // fails the DEC field: no register changes
  m.run(5);
  EXPECT_EQ(m.reg(101), 0x00FF);
  EXPECT_EQ(m.reg(105), 1);
  m.send(1, "M13ZM12Z");  // the first does not match R[30]
  m.run(5);
  EXPECT_EQ(m.reg(106), 1);
  EXPECT_EQ(m.reg(104), 'Z');
  m.send(1, "PING\rPING\r");
  m.run(5);
  EXPECT_EQ(m.reg(100), 3);
  EXPECT_TRUE(m.module().channel_active(1));
}

TEST(OnReceive, NumericFieldsWithoutADigitOrBeyond16BitsDoNotMatch) {
  VirtualModule m;
  for (int r = 100; r <= 103; ++r) m.set(r, 777);
  m.load(1,
         "ON RECEIVE \"\\02\":DEC(R[100],VARIABLE):\"\\03\" GOTO GOT\n"
         "ON RECEIVE \"U\":UNS(R[101],5):\";\" GOTO GOT\n"
         "ON RECEIVE \"H\":HEX(R[102],4):\";\" GOTO GOT\n"
         "ON RECEIVE \"I\":IDEC(R[103],3):\";\" GOTO GOT\n"
         "WAIT\n"
         "GOT: R[110] = R[110] + 1 RETURN\n");
  m.run(5);
  const char* refused[] = {
      "\x02\x03",
      "\x02 \x03",
      "\x02"
      "ABC\x03",
      "\x02-\x03",
      "\x02+\x03",
      "\x02"
      "9999999\x03",
      "\x02"
      "32768\x03",
      "\x02-32769\x03",
      "U     ;",
      "U65536;",
      "U99999;",
      "H    ;",
      "H ZZZ;",
      "I   ;",
  };
  for (const char* message : refused) {
    m.send(1, message);
    m.run(5);
    EXPECT_EQ(m.reg(110), 0) << message;
  }
  for (int r = 100; r <= 103; ++r) EXPECT_EQ(m.reg(r), 777) << r;
  // The limits themselves, and blanks before the digits.
  m.send(1, "\x02-32768\x03U65535;H FFF;I  7;\x02 32767\x03");
  m.run(5);
  EXPECT_EQ(m.reg(110), 5);
  EXPECT_EQ(m.reg(100), 32767);
  EXPECT_EQ(m.reg(101), 65535);
  EXPECT_EQ(m.reg(102), 0x0FFF);
  EXPECT_EQ(m.reg(103), 7);
  EXPECT_EQ(m.reg(emu::fault_register(1)), 0);
}

TEST(OnReceive, TranslationsSwitchedOnInThePattern) {
  VirtualModule m;
  m.load(1,
         "TRANSLATE 1: \"|\" = \"<>\"\n"
         "ON RECEIVE TON(1):\"A<>B\":TOFF(1):\"|\" GOTO GOT\nWAIT\n"
         "GOT: R[100] = R[100] + 1 RETURN\n");
  m.run(5);
  m.send(1, "A|B|");  // the first | reads as <>, the one after TOFF as it came
  m.run(5);
  EXPECT_EQ(m.reg(100), 1);
  m.send(1, "A<>B|");  // what the translation makes also matches
  m.run(5);
  EXPECT_EQ(m.reg(100), 2);
  m.send(1, "A|B<>");  // TOFF: no translation for the last one
  m.run(5);
  EXPECT_EQ(m.reg(100), 2);
  EXPECT_EQ(m.reg(emu::fault_register(1)), 0);
}

TEST(Events, TimeoutChangeAndTheStackStaysFlat) {
  VirtualModule m;
  m.load(1,
         "R[100] = 0 R[101] = 0\n"
         "ARM:\n"
         "  ON TIMEOUT 100 GOTO TICKED\n"
         "  ON CHANGE R[50] & X00FF GOTO MOVED\n"
         "  WAIT\n"
         "TICKED: R[100] = R[100] + 1 GOTO ARM\n"
         "MOVED: R[101] = R[101] + 1 R[102] = R[50] GOTO ARM\n");
  m.run(1050);
  EXPECT_EQ(m.reg(100), 10);
  m.set(50, 0x0100);  // outside the mask
  m.run(10);
  EXPECT_EQ(m.reg(101), 0);
  m.set(50, 0x0105);
  m.run(10);
  EXPECT_EQ(m.reg(101), 1);
  EXPECT_EQ(m.reg(102), 0x0105);
  m.run(100000);  // a thousand events more: no stack overflow
  EXPECT_TRUE(m.module().channel_active(1));
  EXPECT_GE(m.reg(100), 1000);
}

TEST(Events, WaitInASubroutineAndReturnTargets) {
  VirtualModule m;
  m.load(1,
         "GOSUB ASK\n"
         "R[100] = R[110]\n"
         "STOP\n"
         "ASK:\n"
         "  ON RECEIVE \"IGNORE\" RETURN\n"
         "  ON RECEIVE DEC(R[110],1) GOTO GOT\n"
         "  WAIT\n"
         "GOT: RETURN\n");
  m.run(5);
  m.send(1, "IGNORE");
  m.run(5);
  EXPECT_TRUE(m.module().channel_active(1));
  m.send(1, "7");
  m.run(5);
  EXPECT_EQ(m.reg(110), 7);
  // GOT returns into the WAIT, which waits on: the GOSUB has not returned.
  EXPECT_EQ(m.reg(100), 0);
  EXPECT_TRUE(m.module().channel_active(1));
}

TEST(Channels, TwoSideBySideAndDelay) {
  VirtualModule m;
  m.load(1, "FOR R[100] = 1 TO 5\n DELAY 10\nNEXT");
  m.load(2, "FOR R[101] = 1 TO 20\n DELAY 2\n R[102] = R[100]\nNEXT");
  m.run(200);
  EXPECT_EQ(m.reg(100), 6);
  EXPECT_EQ(m.reg(101), 21);
  EXPECT_EQ(m.reg(102), 5);            // channel 1 was at 5 when channel 2 ended (40 ticks)
  EXPECT_EQ(m.module().ticks(), 50u);  // nothing left to run after channel 1's last DELAY
}

TEST(Channels, AProgramContinuedIntoTheNextChannel) {
  // Code longer than a channel: 700 assignments of about 19 bytes each.
  std::string source;
  for (int i = 0; i < 350; ++i) source += "R[100] = R[100] + 1 R[101] = " + std::to_string(i) + " ";
  source += "\n";
  const std::vector<std::uint16_t> words = compile_words(source, {"-N"});
  ASSERT_GT(words.size(), 5000u);
  ASSERT_LT(words.size(), 9000u);
  for (const bool damaged : {false, true}) {
    VirtualModule m;
    // As the loader with -C2: channel 1 takes 4999 words after its length,
    // channel 2 the rest from its register 2050, the check word last.
    m.load_words(2, {}, false);
    const std::uint16_t halt2[2] = {2, 0};
    m.store().write(2049, halt2);
    std::vector<std::uint16_t> rest(words.begin() + 4999, words.end());
    if (damaged) rest[10] ^= 0x0001;  // the check word covers the whole program
    m.store().write(2050, rest);
    std::vector<std::uint16_t> first(words.begin(), words.begin() + 4999);
    m.load_words(1, first);
    m.run(100);
    if (damaged) {
      EXPECT_EQ(m.reg(emu::fault_register(1)), static_cast<std::uint16_t>(emu::Fault::kCheckWord));
      EXPECT_EQ(m.reg(100), 0);
      continue;
    }
    EXPECT_EQ(m.reg(emu::fault_register(1)), 0);
    EXPECT_EQ(m.reg(100), 350);
    EXPECT_EQ(m.reg(101), 349);
  }
}

}  // namespace
}  // namespace txl::testing
