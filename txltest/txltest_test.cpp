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
       "poller.test:8: expect 1 nothing for 990ms\n"
       "  expected: nothing on port 1 for 0.99 s\n"
       "  received: \"\\10\\01\\110A03"},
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
