// txlsim's control socket (--control PATH): a debugger attaches to the
// running module over a local socket (the protocol: control_protocol.h).
//
// Principles of operation.  One thread of its own waits on the listener,
// the attached client, a wake event for the debugger's stops, and the stop
// event.  One client at a time, of this user only: another is told why
// and closed.  While a client is attached an emu::Debugger is attached to
// the module; every call of it, from making it to destroying it, is posted
// to the module's thread (Module::call) and waited for, so the scheduler
// never runs beside it.  Stops and ends queued on the module's thread wake
// this thread, which takes them there and sends them as event lines.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "emu/debugger.h"
#include "platform/serial.h"
#include "platform/socket.h"
#include "sim/control_protocol.h"
#include "sim/frame_log.h"
#include "sim/module_link.h"

namespace txl::sim {

class ControlServer {
 public:
  explicit ControlServer(FrameLog& log);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  /// Makes the socket at `path` (platform/local_socket.h says which paths
  /// are refused); "" or what is wrong.
  std::string listen(const std::string& path);
  /// Serves the module of `link` (which may run no programs) until stop().
  void start(ModuleLink& link);
  /// Detaches a client, ends the thread and removes the socket file.
  void stop();

 private:
  void serve();
  void accept_client();
  void read_client();
  void handle_line(std::string_view line);
  /// Runs on the module's thread.
  std::string execute(const control::Request& request);
  void forward_events();
  bool send_line(const std::string& line);
  void end_client();

  FrameLog& log_;
  ModuleLink* link_ = nullptr;
  std::string path_;
  platform::Socket listener_;
  platform::Socket client_;
  std::string input_;                        // the client's bytes after its last whole line
  bool discarding_ = false;                  // skipping the rest of an over-long line
  std::unique_ptr<emu::Debugger> debugger_;  // used on the module's thread only
  platform::WakeEvent stop_;
  platform::WakeEvent events_;  // the debugger has queued stops
  std::thread thread_;
};

}  // namespace txl::sim
