// The protocol of txlsim's control socket (txlsim --control PATH), which
// txldbg --attach speaks: the module's debugging interface (emu/debugger.h)
// over a local stream socket.
//
// Lines of text, each ending in "\n" (a "\r" before it is ignored), at most
// kMaxLine bytes; words parted by blanks; numbers in decimal.
//
// On connecting, the client reads one line: "txlsim control 1" (1 is the
// version of this protocol), or "error TEXT", after which txlsim closes the
// connection (another client is attached, the peer runs as another user,
// the module runs no programs).  Attaching costs the module nothing until
// the first request; detaching (the request, or the client closing) removes
// every breakpoint and watch, lets every held channel go, and takes the
// debugger's code hook out: the module runs on in real time.
//
// The client sends one request and reads lines until its reply: "ok
// [VALUE...]" or "error TEXT".  Any time, also before a reply, txlsim may
// send an event line when a channel stops or ends:
//   event KIND CH OFFSET LINE FAULT WATCH REG OLD NEW
// KIND: breakpoint, step, pause, watch, halted, faulted; OFFSET is the
// code offset (bytes from the channel's first code word, register 2051);
// LINE and FAULT for halted and faulted; WATCH REG OLD NEW for watch.
//
// Requests (CH 1..4, OFFSET 0..65535, REG 1..16384; a VALUE -32768..65535):
//   lines CH [OFFSET:LINE]...  the channel's line starts, for stepping
//   break CH OFFSET            a breakpoint
//   delete CH OFFSET           remove it
//   clear CH                   remove every breakpoint of the channel
//   continue CH                let it go on
//   step CH into|over|out|instruction
//   until CH OFFSET            go on and stop there once
//   pause CH                   stop it (an event says where)
//   watch REG [VALUE]          stop the writer when REG changes (or
//                              becomes VALUE): "ok NUMBER"
//   unwatch NUMBER             remove a watch
//   read REG [COUNT]           "ok VALUE..." (COUNT 1..1000, unsigned values)
//   write REG VALUE            a master's write
//   context CH                 "ok D0 .. D7 A0 .. A7 PC"
//   status CH                  "ok STATE CODE OFFSET LINE FAULT WAKE TIMEOUT
//                              PATTERNS CHANGES INPUT": STATE one of idle, held,
//                              running, delaying, waiting, transfer, output,
//                              halted, faulted; CODE and TIMEOUT 0 or 1
//   chain CH                   the GOSUB chain, innermost first: "ok OFFSET..."
//   program CH                 the words the channel's program area was
//                              loaded with, the check word last: "ok WORD..."
//   detach                     "ok", then txlsim closes the connection
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emu/debugger.h"

namespace txl::sim::control {

inline constexpr std::size_t kMaxLine = 1 << 20;
inline constexpr int kMaxRead = 1000;
inline constexpr const char* kGreeting = "txlsim control 1";

struct Request {
  enum class Verb {
    kLines,
    kBreak,
    kDelete,
    kClear,
    kContinue,
    kStep,
    kUntil,
    kPause,
    kWatch,
    kUnwatch,
    kRead,
    kWrite,
    kContext,
    kStatus,
    kChain,
    kProgram,
    kDetach,
  };
  Verb verb = Verb::kDetach;
  int channel = 0;
  std::uint32_t offset = 0;
  emu::Step step = emu::Step::kInto;
  int reg = 0;
  int count = 1;                         // read
  std::optional<std::uint16_t> value{};  // watch (optional), write
  int number = 0;                        // unwatch
  std::vector<emu::LineStart> lines{};   // lines
};

/// The words of a line, blanks parting them.
std::vector<std::string_view> split_words(std::string_view line);

/// Parses a request line; nullopt with `error` (the text of the reply).
std::optional<Request> parse_request(std::string_view line, std::string& error);
/// The line of a request (without "\n").
std::string format_request(const Request& request);

std::string format_event(const emu::StopEvent& event);
/// An "event ..." line; false when it is not one.
bool parse_event(std::string_view line, emu::StopEvent& event);

/// The values of the replies to status and context (after "ok ").
std::string format_status(const emu::ChannelStatus& status);
bool parse_status(std::string_view values, emu::ChannelStatus& status);
std::string format_context(const emu::CpuContext& context);
bool parse_context(std::string_view values, emu::CpuContext& context);
/// Unsigned numbers parted by blanks (the values of read, chain, program).
bool parse_numbers(std::string_view values, std::vector<std::uint32_t>& numbers);

}  // namespace txl::sim::control
