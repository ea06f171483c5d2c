// A debugging session attached to a running txlsim over its control socket
// (txlsim --control PATH; the protocol: sim/control_protocol.h).  The
// module runs in real time in txlsim: waiting for a stop is waiting for an
// event line, a tenth of a second at a time so that Ctrl-C can pause.
// Closing the session detaches: txlsim removes every breakpoint and watch
// and lets the held channels go.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/handle.h"
#include "sim/control_protocol.h"
#include "txldbg/session.h"
#include "txldbg/target.h"

namespace txl::txldbg {

class AttachedSession : public Target {
 public:
  AttachedSession() = default;
  ~AttachedSession() override;
  AttachedSession(const AttachedSession&) = delete;
  AttachedSession& operator=(const AttachedSession&) = delete;

  /// Builds the program, connects to `options.attach`, and checks that the
  /// channel holds the words it compiled to; false with `error`.
  bool open(const SessionOptions& options, std::string& error);

  void start() override { resume(channel_); }
  bool started() const override { return true; }
  bool attached() const override { return true; }
  /// Detaches (the module runs on) and closes the connection.
  void detach() override;
  std::vector<emu::StopEvent> run(const std::function<bool()>& interrupted) override;
  std::string lost() const override { return lost_; }

  void add_breakpoint(int channel, std::uint32_t offset) override;
  void remove_breakpoint(int channel, std::uint32_t offset) override;
  void clear_breakpoints(int channel) override;
  void resume(int channel) override;
  void step(int channel, emu::Step how) override;
  void run_to(int channel, std::uint32_t offset) override;
  void pause(int channel) override;
  int add_watch(int reg, std::optional<std::uint16_t> equals) override;
  bool remove_watch(int number) override;
  std::uint16_t read_register(int reg) override;
  void write_register(int reg, std::uint16_t value) override;
  emu::CpuContext context(int channel) override;
  emu::ChannelStatus status(int channel) override;
  std::vector<std::uint32_t> call_chain(int channel) override;

 private:
  using Request = sim::control::Request;
  /// Sends a request and waits for its reply: its values after "ok", or
  /// nullopt for an error reply (in `error`) or a lost connection.
  std::optional<std::string> ask(const Request& request, std::string* error = nullptr);
  std::optional<std::string> ask(Request::Verb verb, int channel, std::string* error = nullptr);
  /// The next line that is not an event (events are queued), waiting at
  /// most `timeout_ms` (-1: until one comes or `interrupted`); false on
  /// the timeout or a lost connection.
  bool next_line(std::string& line, int timeout_ms);
  bool read_some(int timeout_ms);
  bool send(const std::string& line);
  void lose(const std::string& why);

  platform::Socket socket_;
  std::string input_;
  std::vector<emu::StopEvent> events_;
  std::string lost_;
};

}  // namespace txl::txldbg
