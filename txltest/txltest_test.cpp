// txltest's own tests: the byte notation, the scenario reader's errors, and
// whole runs through the command line against small programs and against
// the examples with a fault put into them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "txltest/bytes.h"
#include "txltest/cli.h"
#include "txltest/device.h"
#include "txltest/scenario.h"

namespace txl::txltest {
namespace {

namespace fs = std::filesystem;

std::string str(const Bytes& b) { return {b.begin(), b.end()}; }

TEST(Bytes, EscapesAreTheLanguages) {
  const struct {
    const char* in;
    std::string out;
  } cases[] = {
      {R"(\r\n)", "\r\n"},
      {R"(\0D\0a)", "\r\n"},
      {R"(\x02)", "x02"},
      {R"(\0)", "0"},
      {R"(\00)", std::string(1, '\0')},
      {R"(\b1)", "\xB1"},
      {R"(\B)", "\b"},
      {R"(\e)", "e"},
      {R"(a""b)", "a\"b"},
      {R"(\")", "\""},
      {R"(\\)", "\\"},
      {R"(end\)", "end\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(str(unescape(c.in)), c.out) << c.in;
  Bytes b;
  EXPECT_TRUE(hex_token("0d0A", b));
  EXPECT_FALSE(hex_token("0D0", b));
  EXPECT_FALSE(hex_token("0G", b));
  EXPECT_EQ(as_hex(b), "0D 0A");
  EXPECT_EQ(describe({'=', '"', '\\', 0, 0xFF, '\t'}), R"("=\"\\\00\FF\t" (3D 22 5C 00 FF 09))");
  EXPECT_EQ(describe({}), "nothing");
}

TEST(ScenarioReader, BadLinesNameFileAndLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"load 1 p.txl\n", "t.test: no scenario (a line \"scenario NAME\" starts one)"},
      {"scenario a\n  frob 1\n", "t.test:2: unknown step \"frob\""},
      {"scenario a\nsend 5 \"x\"\n", "t.test:2: expected a port (1..4), found \"5\""},
      {"scenario a\nsend 1 \"x\n", "t.test:2: a literal is not closed on its line"},
      {"scenario a\nsend 1\n", "t.test:2: expected the bytes to send (\"text\" or hex pairs)"},
      {"scenario a\nsend 1 0D0\n",
       "t.test:2: expected the bytes to send (\"text\" or hex pairs), found \"0D0\""},
      {"scenario a\nexpect 1 \"x\" within 2 s\n",
       "t.test:2: expected a time such as 100ms, 2s or 1min, found \"2\""},
      {"scenario a\nwait 61min\n", "t.test:2: time 61min is longer than an hour"},
      {"scenario a\nset R0 = 1\n", "t.test:2: register \"R0\" is not R1..R16384"},
      {"scenario a\nset R10.17 = 1\n", "t.test:2: bit of \"R10.17\" is not 1..16"},
      {"scenario a\nset R10 = 70000\n", "t.test:2: expected a value (-32768..65535), found \"70000\""},
      {"scenario a\nset R10 .. R12 = 1 2\n", "t.test:2: the range has 3 registers"},
      {"scenario a\nset R16384 = 1 2\n", "t.test:2: values go past R16384"},
      {"scenario a\nexpect channel 1 sleeping\n",
       "t.test:2: expected running, waiting, delaying, halted or faulted, found \"sleeping\""},
      {"scenario a\nexpect 1 match \"(\"\n", "t.test:2: bad pattern \"(\": "},
      {"scenario a\nexpect 1 nothing 1s\n", "t.test:2: expected \"for\", found \"1s\""},
      {"scenario a\nwait 1s extra\n", "t.test:2: unexpected \"extra\""},
      {"scenario a\nload 1 p.txl D=1\n", "t.test:2: unexpected \"D=1\" (switches start with -)"},
      {"scenario a\njoin 1 B:9\n", "t.test:2: expected a port 1..4 or MODULE:PORT to join"},
      {"scenario\n", "t.test:1: a scenario needs a name"},
      {"scenario a\ndevice 1 modbus\n",
       "t.test:2: expected symax, answer, silent or refuse after \"device 1\""},
      {"scenario a\ndevice 1 symax drop 256\n", "t.test:2: expected a drop (0..255), found \"256\""},
      {"scenario a\ndevice 1 symax fast\n", "t.test:2: expected \"drop\", found \"fast\""},
      {"scenario a\ndevice 1 symax\ndevice 1 refuse 0\n",
       "t.test:3: expected a refusal code (1..255), found \"0\""},
      {"scenario a\ndevice 1 symax\nset device 1 R8192 = 1 2\n",
       "t.test:3: a device's registers are R1..R8192"},
      {"scenario a\ndevice 1 symax\nexpect device 1 R9000 = 1\n",
       "t.test:3: a device's registers are R1..R8192"},
      {"scenario a\nset device 2 R5 = 1\n",
       "t.test:2: no device on port 2 (a step \"device 2 symax\" puts one there)"},
      {"device 1 symax\nscenario a\nmodule B\nexpect device 1 R5 = 0\n", "t.test:4: no device on port 1"},
      {"scenario a\ndevice 1 symax\ndevice 1 symax crc\n", "t.test:3: port 1 has a device already"},
      {"scenario a\ndevice 3 silent\n", "t.test:2: no device on port 3"},
      {"scenario a\ndevice 1 symax\njoin 2 1\n", "t.test:3: a port with a device cannot be joined"},
      {"scenario a\njoin 1 B:2\ndevice 1 symax\n", "t.test:3: port 1 is joined: it cannot have a device"},
  };
  for (const auto& c : cases) {
    std::vector<Scenario> s;
    const std::string e = parse_scenario_text("t.test", "", c.text, s);
    EXPECT_TRUE(e.starts_with(c.error)) << c.text << "\n" << e;
  }
}

TEST(ScenarioReader, StepsAndPrelude) {
  std::vector<Scenario> s;
  ASSERT_EQ(parse_scenario_text("t.test", "/x",
                                "load 1 p.txl -DX=1 stopped  # shared\n"
                                "scenario one\n"
                                "set R10 .. R12 = 7\n"
                                "send 2 \"A\\r\" 0D0a every 20ms\n"
                                "expect R5.3 = 1 within 1.5s\n"
                                "scenario \"two words\"\n",
                                s),
            "");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].name, "two words");
  ASSERT_EQ(s[0].steps.size(), 4u);
  EXPECT_EQ(s[1].steps.size(), 1u);  // the prelude alone
  const Step& load = s[0].steps[0];
  EXPECT_EQ(load.path, "/x/p.txl");
  EXPECT_EQ(load.switches, std::vector<std::string>{"-DX=1"});
  EXPECT_FALSE(load.start);
  EXPECT_EQ(s[0].steps[1].values, (std::vector<std::uint16_t>{7, 7, 7}));
  EXPECT_EQ(str(s[0].steps[2].bytes), "A\r\r\n");
  EXPECT_EQ(s[0].steps[2].ticks, 2u);
  EXPECT_EQ(s[0].steps[3].bit, 3);
  EXPECT_EQ(s[0].steps[3].ticks, 150u);
}

// A folder of its own with the files a test writes, removed afterwards.
class Folder {
 public:
  Folder() {
    std::random_device r;
    path_ = fs::temp_directory_path() / ("txltest-test-" + std::to_string(r()));
    fs::create_directories(path_);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string write(const std::string& name, const std::string& text) const {
    const fs::path p = path_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct Ran {
  int status;
  std::string out, err;
};

Ran txltest(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = run_txltest(args, out, err);
  return {status, out.str(), err.str()};
}

// A program that polls a device on its port, two channels joined by a
// line, and two modules joined by one.
TEST(Runs, RespondersAndJoinedLines) {
  Folder f;
  f.write("poll.txl",
          "ON RECEIVE \"A\":DEC(R[100],VARIABLE):\"\\r\" GOTO GOT\n"
          "ASK:\n"
          "TRANSMIT \"Q?\\r\"\n"
          "ON TIMEOUT 50 GOTO ASK\n"
          "WAIT\n"
          "GOT:\n"
          "R[101] = R[101] + 1\n"
          "RETURN\n");
  f.write("talk.txl", "DELAY 5\nTRANSMIT \"hi\\r\"\nSTOP\n");
  f.write("listen.txl", "ON RECEIVE \"hi\\r\" GOTO GOT\nWAIT\nGOT:\nR[200] = 1\nSTOP\n");
  const std::string test = f.write("t.test",
                                   "scenario responder answers\n"
                                   "  on 1 receive \"Q?\\r\" reply \"A42\\r\" after 30ms\n"
                                   "  load 1 poll.txl\n"
                                   "  expect R100 = 42 within 100ms\n"
                                   "  expect R101 = 1\n"
                                   "  expect 1 \"Q?\\r\"\n"
                                   "scenario two channels on one module\n"
                                   "  join 1 2\n"
                                   "  load 2 listen.txl\n"
                                   "  load 1 talk.txl\n"
                                   "  expect R200 = 1 within 200ms\n"
                                   "  expect channel 2 halted\n"
                                   "scenario two modules\n"
                                   "  join 1 B:2\n"
                                   "  load 1 talk.txl\n"
                                   "  module B\n"
                                   "  load 2 listen.txl\n"
                                   "  expect R200 = 1 within 200ms\n"
                                   "  module A\n"
                                   "  expect R200 = 0\n");
  const Ran r = txltest({test});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("3 passed, 0 failed"), std::string::npos) << r.out;
}

TEST(Runs, FaultsCtsAndLimits) {
  Folder f;
  f.write("bad.txl", "R[100] = 3000\nR[R[100]] = 1\n");
  f.write("cts.txl", "LOOP:\nR[100].1 = CTS\nDELAY 1\nGOTO LOOP\n");
  const std::string test = f.write("t.test",
                                   "scenario fault\n"
                                   "  load 3 bad.txl\n"
                                   "  expect channel 3 faulted 3 at line 2\n"
                                   "  expect R100 = 3000\n"
                                   "scenario cts\n"
                                   "  load 1 cts.txl\n"
                                   "  cts 1 on\n"
                                   "  expect R100 = 1 within 50ms\n"
                                   "  cts 1 off\n"
                                   "  expect R100 = 0 within 50ms\n"
                                   "scenario runs past the limit\n"
                                   "  wait 2s\n"
                                   "scenario a run bit written as a master stops the channel\n"
                                   "  load 1 cts.txl\n"
                                   "  expect channel 1 delaying\n"
                                   "  set R1 = 0\n"
                                   "  expect channel 1 halted\n"
                                   "  set R1.1 = 1\n"
                                   "  expect channel 1 running\n");
  const Ran r = txltest({"--limit", "1s", test});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("PASS " + test + ": fault"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PASS " + test + ": cts"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PASS " + test + ": a run bit"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("FAIL " + test + ": runs past the limit"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  expected: the scenario to end within 1.00 s of module time\n"
                       "  received: it ran on past that limit\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("3 passed, 1 failed"), std::string::npos);
}

TEST(Runs, CommandLineErrors) {
  Folder f;
  const std::string bad = f.write("bad.test", "scenario a\n  expect 9 \"x\"\n");
  const Ran r = txltest({bad});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "txltest: " + bad + ":2: expected a port (1..4), found \"9\"\n");
  EXPECT_EQ(txltest({}).status, 2);
  EXPECT_EQ(txltest({"--bogus", bad}).status, 2);
  EXPECT_EQ(txltest({(f.path() / "none.test").string()}).status, 2);
  const std::string missing = f.write("m.test", "scenario a\n  load 1 nothere.txl\n");
  const Ran m = txltest({missing});
  EXPECT_EQ(m.status, 1);
  EXPECT_NE(m.out.find("  received: cannot read " + (f.path() / "nothere.txl").string()), std::string::npos)
      << m.out;
}

// The examples with a fault put into a copy: the example's own scenario
// must fail and say at which step, what it wanted and what came.
TEST(Runs, ExampleScenariosCatchAWrongProgram) {
  const struct {
    const char* program;
    const char* right;
    const char* wrong;
    const char* report;  // lines the failure report must hold
  } cases[] = {
      {"converter", "UNS(R[R[ASKED_REG]],5)", "UNS(R[R[ASKED_REG]],4)",
       "converter.test:8: expect 1 \"=00345\\r\\n\" within 100ms\n"
       "  expected: \"=00345\\r\\n\" (3D 30 30 33 34 35 0D 0A)\n"
       "  received: \"=0345\\r\\n\" (3D 30 33 34 35 0D 0A) at 0.01 s\n"},
      {"poller", "IF EXPIRED(R[POLL_TIMER]) THEN", "IF NOT EXPIRED(R[POLL_TIMER]) THEN",
       "poller.test:11: expect 1 nothing for 990ms\n"
       "  expected: nothing on port 1 for 0.99 s\n"
       "  received: \"\\10\\01\\110A03"},
      // The request bytes are right; only the device sees the write land elsewhere.
      {"poller", "REMOTE_BASE + 20", "REMOTE_BASE + 21",
       "poller.test:15: expect device 1 R4021 = 1 within 200ms\n"
       "  expected: device 1 R4021 = 1\n"
       "  received: device 1 R4021 = 0 (0 signed) at 1.28 s\n"},
      {"poller", "LOCAL_BASE, REMOTE_BASE, 10", "LOCAL_BASE + 1, REMOTE_BASE, 10",
       "poller.test:13: expect R100 = 11 within 200ms\n"
       "  expected: R100 = 11\n"
       "  received: R100 = 0 (0 signed) at 1.2"},
      {"pump", "IF R[LEVEL_REG] <= LOW_LEVEL", "IF R[LEVEL_REG] < LOW_LEVEL",
       "pump.test:9: expect R11 = 1 within 200ms\n"
       "  expected: R11 = 1\n"
       "  received: R11 = 0 (0 signed) at 0.20 s\n"
       "  channel 1: delaying at line 28\n"
       "    pump.txl:21: DELAY 10"},
  };
  for (const auto& c : cases) {
    Folder f;
    fs::copy(TXL_EXAMPLES, f.path(), fs::copy_options::recursive);
    const fs::path source = f.path() / (std::string(c.program) + ".txl");
    std::ifstream in(source);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = text.find(c.right);
    ASSERT_NE(at, std::string::npos) << c.program;
    text.replace(at, std::string(c.right).size(), c.wrong);
    std::ofstream(source, std::ios::binary) << text;
    const Ran r = txltest({(f.path() / (std::string(c.program) + ".test")).string()});
    EXPECT_EQ(r.status, 1) << c.program << "\n" << r.out;
    EXPECT_NE(r.out.find(c.report), std::string::npos) << c.program << "\n" << r.out;
  }
}

// A frame as the line carries it, written out here: DLE SOH, sequence,
// route, DLE STX, data with each DLE doubled, DLE ETX, BCC.
Bytes bcc_frame(std::uint8_t sequence, const std::string& route, const Bytes& data) {
  Bytes f{0x10, 0x01, sequence};
  f.insert(f.end(), route.begin(), route.end());
  f.insert(f.end(), {0x10, 0x02});
  for (std::uint8_t b : data) {
    f.push_back(b);
    if (b == 0x10) f.push_back(b);
  }
  f.insert(f.end(), {0x10, 0x03});
  std::uint8_t sum = 0;
  for (std::size_t i = 2; i < f.size(); ++i) sum = static_cast<std::uint8_t>(sum + f[i]);
  f.push_back(static_cast<std::uint8_t>(-sum));
  return f;
}

TEST(Device, AnswersReadAndWriteByteForByte) {
  SymaxDevice d({3, false});
  d.set(5, 0x1234);
  d.set(6, 0x0010);
  // READ 2 registers from R5 (byte address 8), transaction 7, route (3).
  d.hear(Bytes{0x10, 0x01, 0x11, '0', '3', 0x10, 0x02, 0x00, 0x07, 0x00, 0x08, 0x00, 0x01, 0x10, 0x03, 0x57});
  EXPECT_EQ(as_hex(d.speak(21)),
            "10 11 "                                                      // the request acknowledged
            "10 01 11 30 33 10 02 86 07 00 00 12 34 00 10 10 10 03 74");  // the words, a DLE doubled
  EXPECT_EQ(as_hex(d.speak(12)), "FE FE FE FE FE FE FE FE FE FE 10 05");  // then an enquiry
  d.hear(Bytes{0x10, 0x11});  // the master's acknowledgement ends it
  EXPECT_EQ(as_hex(d.speak(10)), "");

  // WRITE 0x0102 to R7, transaction 8, no route, to a device of any drop;
  // once its reply is acknowledged the next one carries DC2.
  SymaxDevice any({-1, false});
  any.hear(
      Bytes{0x10, 0x01, 0x11, 0x10, 0x02, 0x02, 0x08, 0x00, 0x0C, 0x01, 0x02, 0xFF, 0xFF, 0x10, 0x03, 0xB3});
  EXPECT_EQ(as_hex(any.speak(12)), "10 11 10 01 11 10 02 80 08 10 03 42");
  EXPECT_EQ(any.reg(7), 0x0102);
  any.hear(Bytes{0x10, 0x11});
  any.hear(
      Bytes{0x10, 0x01, 0x12, 0x10, 0x02, 0x02, 0x09, 0x00, 0x0C, 0x00, 0x05, 0xFF, 0xFF, 0x10, 0x03, 0xAF});
  EXPECT_EQ(as_hex(any.speak(12)), "10 12 10 01 12 10 02 80 09 10 03 40");
  EXPECT_EQ(any.reg(7), 5);

  // The same write in CRC mode: two check bytes, high first.
  SymaxDevice crc({-1, true});
  crc.hear(Bytes{0x10, 0x01, 0x11, 0x10, 0x02, 0x02, 0x08, 0x00, 0x0C, 0x01, 0x02, 0xFF, 0xFF, 0x10, 0x03,
                 0x43, 0xCA});
  EXPECT_EQ(as_hex(crc.speak(13)), "10 11 10 01 11 10 02 80 08 10 03 92 84");
  // A BCC frame to a CRC device fails its check: NAK, and no write.
  SymaxDevice nak({-1, true});
  nak.hear(Bytes{0x10, 0x01, 0x11, 0x10, 0x02, 0x02, 0x08, 0x00, 0x0C, 0x01, 0x02, 0xFF, 0xFF, 0x10, 0x03,
                 0xB3, 0x00});
  EXPECT_EQ(as_hex(nak.speak(10)), "10 15");
  EXPECT_EQ(nak.reg(7), 0);
}

// What a device at drop 3 answers (the data of its reply; none: only the
// acknowledgement), with R8192 = 0xBEEF.
TEST(Device, RefusesAndIgnoresAsAModuleDoes) {
  const struct {
    const char* route;
    Bytes request;
    std::uint8_t refuse;  // the device refuses everything with this code
    const char* reply_route;
    Bytes reply;
  } cases[] = {
      {"03", {0x00, 1, 0x3F, 0xFE, 0, 0}, 0, "03", {0x86, 1, 0, 0, 0xBE, 0xEF}},  // the last register
      {"03", {0x00, 2, 0x3F, 0xFE, 0, 1}, 0, "03", {0xA2, 2, 3}},                 // past R8192
      {"03", {0x00, 3, 0x00, 0x01, 0, 0}, 0, "03", {0xA2, 3, 3}},                 // an odd byte address
      {"03", {0x00, 4, 0x00, 0x00, 0, 0x80}, 0, "03", {0xA2, 4, 16}},             // 129 registers
      {"03", {0x00, 5, 0x00, 0x00, 0}, 0, "03", {0xA2, 5, 72}},                   // a request too short
      {"03", {0x55, 6}, 0, "03", {0xA2, 6, 1}},                                   // an unknown opcode
      {"03", {0x20, 7, 0, 0, 0, 0x3F, 0xFE, 0, 0}, 0, "03", {0x90, 7, 0, 0, 0, 0, 0, 0xBE, 0xEF}},
      {"03", {0x20, 8, 0, 0, 0, 0x3F, 0xFE, 0, 1}, 0, "03", {0x90, 8, 0, 0, 3, 0, 0}},
      {"03", {0x1E, 9, 0, 0x3F, 0xFE, 0x12, 0x34}, 0, "03", {0x92, 9, 0, 0, 0}},
      {"03", {0x02, 10, 0x3F, 0xFE, 0x12, 0x34}, 0, "03", {0xA2, 10, 72}},  // a write without FF FF
      // A Net-to-Net mark (bit 7 of an entry's first character) is kept.
      {"0A\xB0"
       "3",
       {0x00, 11, 0x3F, 0xFE, 0, 0},
       0,
       "\xB0"
       "30A",
       {0x86, 11, 0, 0, 0xBE, 0xEF}},
      {"0A03", {0x00, 12, 0x3F, 0xFE, 0, 0}, 4, "030A", {0xA2, 12, 4}},
      {"03", {0x20, 13, 0, 0, 0, 0x3F, 0xFE, 0, 0}, 4, "03", {0x90, 13, 0, 0, 4, 0, 0}},
      {"04", {0x00, 14, 0x3F, 0xFE, 0, 0}, 0, "", {}},  // another drop's
      {"", {0x00, 15, 0x3F, 0xFE, 0, 0}, 0, "", {}},    // no drop at all
      {"0G", {0x00, 16, 0x3F, 0xFE, 0, 0}, 0, "", {}},  // not a route
      {"03", {0x40, 17, 'H', 'I', '\r'}, 0, "", {}},    // a print is taken
  };
  for (const auto& c : cases) {
    Bytes want{0x10, 0x11};
    if (!c.reply.empty()) {
      const Bytes f = bcc_frame(0x11, c.reply_route, c.reply);
      want.insert(want.end(), f.begin(), f.end());
    }
    SymaxDevice e({3, false});
    e.set(8192, 0xBEEF);
    if (c.refuse != 0) e.refuse(c.refuse);
    e.hear(bcc_frame(0x11, c.route, c.request));
    const Bytes got = e.speak(want.size());
    EXPECT_EQ(as_hex(got), as_hex(want)) << as_hex(c.request);
    if (c.reply.empty()) {
      EXPECT_EQ(as_hex(e.speak(10)), "") << as_hex(c.request);
    }
    EXPECT_EQ(e.reg(8192), c.request[0] == 0x1E && c.refuse == 0 ? 0x1234 : 0xBEEF) << as_hex(c.request);
  }
  // Switched off it hears nothing and says nothing; switched on it answers.
  SymaxDevice d({-1, false});
  d.silent();
  d.hear(bcc_frame(0x11, "", {0x00, 1, 0, 0, 0, 0}));
  EXPECT_EQ(as_hex(d.speak(10)), "");
  d.answer();
  d.hear(bcc_frame(0x11, "", {0x00, 2, 0, 0, 0, 0}));
  const Bytes f = bcc_frame(0x11, "", {0x86, 2, 0, 0, 0, 0});
  Bytes want{0x10, 0x11};
  want.insert(want.end(), f.begin(), f.end());
  EXPECT_EQ(as_hex(d.speak(want.size())), as_hex(want));
}

// The device answers at the port's line speed: 128 registers take about
// 0.3 s at 9600 baud and well over 2 s at 1200.  Its bits are set as the
// module's are.
TEST(Runs, DeviceAnswersAtTheLineSpeed) {
  Folder f;
  f.write("slow.txl", "SET BAUD 1200 DATA 8 PARITY NONE STOP 1\nREAD 1 (3) 300, 1, 128\nR[200] = 1\nSTOP\n");
  f.write("fast.txl", "READ 1 (3) 300, 1, 128\nR[200] = 1\nSTOP\n");
  const std::string test = f.write("t.test",
                                   "device 1 symax drop 3\n"
                                   "set device 1 R128 = 77\n"
                                   "scenario fast\n"
                                   "  set device 1 R127.16 = 1\n"
                                   "  expect device 1 R127 = 32768\n"
                                   "  load 1 fast.txl\n"
                                   "  expect R200 = 1 within 400ms\n"
                                   "  expect R427 = 77\n"
                                   "  expect R426.16 = 1\n"
                                   "scenario slow\n"
                                   "  load 1 slow.txl\n"
                                   "  wait 2300ms\n"
                                   "  expect R200 = 0\n"
                                   "  expect R200 = 1 within 1s\n"
                                   "  expect R427 = 77\n");
  const Ran r = txltest({test});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(Runs, TapAndJunit) {
  Folder f;
  f.write("p.txl", "TRANSMIT \"<ok>\\r\"\nSTOP\n");
  const std::string test = f.write("t.test",
                                   "load 1 p.txl\n"
                                   "scenario good\n  expect 1 \"<ok>\\r\"\n"
                                   "scenario bad & wrong\n  expect 1 \"<no>\" within 50ms\n");
  const std::string xml = (f.path() / "r.xml").string();
  const Ran r = txltest({"--tap", "--junit", xml, test});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with("TAP version 13\n1..2\nok 1 - " + test + ": good # ")) << r.out;
  EXPECT_NE(r.out.find("\nnot ok 2 - " + test + ": bad & wrong # "), std::string::npos) << r.out;
  EXPECT_NE(
      r.out.find("\n#   expected: \"<no>\" (3C 6E 6F 3E)\n#   received: \"<ok>\\r\" (3C 6F 6B 3E 0D) at "),
      std::string::npos)
      << r.out;
  std::ifstream in(xml);
  const std::string x((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(x.find("<testsuite name=\"txltest\" tests=\"2\" failures=\"1\""), std::string::npos) << x;
  EXPECT_NE(x.find("name=\"bad &amp; wrong\""), std::string::npos) << x;
  EXPECT_NE(x.find("expected: &quot;&lt;no&gt;&quot;"), std::string::npos) << x;
  const Ran k = txltest({"-k", "good", test});
  EXPECT_EQ(k.status, 0) << k.out;
  EXPECT_NE(k.out.find("1 passed, 0 failed"), std::string::npos);
}

}  // namespace
}  // namespace txl::txltest
