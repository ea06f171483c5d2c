// Scenario files: plain text, one step a line, `#` starts a comment.
//
//   scenario "answers a request"      # a new scenario on a fresh module
//   load 1 converter.txl              # compile (switches may follow) and start
//   set R10 = 345                     # preset, as a master writes
//   send 1 "?10\r"                    # bytes into module port 1
//   expect 1 "=00345\r\n" within 100ms
//   device 2 symax drop 3             # a Sy/Max device on port 2's line
//   set device 2 R4001 = 77           # its registers, set and expected
//
// Steps before the first `scenario` line run at the start of every scenario
// of the file.  The parser only reads: it checks every word, number, range
// and time, so that a file that parses runs without a format error; what a
// step means at run time is runner.cpp's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "txltest/bytes.h"

namespace txl::txltest {

/// Times in the scenario are counted in the module's ticks of 10 ms.
inline constexpr std::uint32_t kTickMs = 10;
/// No time in a file may be longer than this (an hour of module time).
inline constexpr std::uint32_t kMaxTicks = 360000;

enum class StepKind {
  kModule,          // module NAME: later steps act on that module
  kLoad,            // load CH FILE [switches...] [stopped]
  kSet,             // set Rn = v [v...]  /  set Rn.b = 0|1
  kState,           // state FILE: lines "REGISTER VALUE [VALUE...]"
  kSend,            // send PORT BYTES [every TIME]
  kExpectBytes,     // expect PORT BYTES [within TIME]
  kExpectMatch,     // expect PORT match "REGEX" [within TIME]
  kExpectNothing,   // expect PORT nothing for TIME
  kExpectRegister,  // expect Rn = v / Rn.b = 0|1 [within TIME]
  kExpectChannel,   // expect channel CH STATE [CODE] [at line N] [within TIME]
  kWait,            // wait TIME
  kCts,             // cts PORT on|off
  kResponder,       // on PORT receive BYTES reply BYTES [after TIME]
  kJoin,            // join PORT [MODULE:]PORT
  kDevice,          // device PORT symax [drop N] [crc]  /  device PORT answer|silent|refuse CODE
};

enum class DeviceAction { kAttach, kAnswer, kRefuse, kSilent };

enum class ChannelState { kRunning, kWaiting, kDelaying, kHalted, kFaulted };
const char* channel_state_name(ChannelState s);

struct Step {
  StepKind kind{};
  int line = 0;      // in the scenario file
  std::string text;  // the step as written, for reports
  std::string module = "A";

  int number = 0;  // channel or port
  int reg = 0;
  int bit = 0;  // 1..16; 0: the whole register
  std::vector<std::uint16_t> values;
  Bytes bytes;  // send, expect, responder's request
  Bytes reply;  // responder
  std::string pattern;
  std::string path;  // load, state: resolved against the scenario's folder
  std::vector<std::string> switches;
  bool start = true;
  bool on = false;
  ChannelState state{};
  int fault = -1;  // -1: any
  int at_line = -1;
  std::uint32_t ticks = 0;  // within, for, wait, every, after
  bool timed = false;       // a `within` was given
  std::string peer_module;
  int peer_port = 0;
  /// set, expect Rn: a register of the device on this port (0: the module's).
  int device = 0;
  DeviceAction device_action{};
  int drop = -1;  // device: the drop it answers for; -1: any
  bool crc = false;
  int code = 0;  // device refuse: the code it answers with
};

struct Scenario {
  std::string file;  // as given on the command line
  std::string name;
  int line = 0;
  std::vector<Step> steps;
};

/// Reads a scenario file.  Returns "" or the first error as
/// "FILE:LINE: what is wrong".
std::string parse_scenarios(const std::string& path, std::vector<Scenario>& out);

/// The same for text in memory; `dir` resolves the files it names.
std::string parse_scenario_text(const std::string& file, const std::string& dir, const std::string& text,
                                std::vector<Scenario>& out);

}  // namespace txl::txltest
