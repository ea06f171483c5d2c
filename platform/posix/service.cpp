// The stop request on POSIX: SIGTERM and SIGINT signal the wake event,
// whose signal() is a write() and so safe in a handler.
#include "platform/service.h"

#include <unistd.h>

#include <csignal>

#include "platform/serial.h"

namespace txl::platform {
namespace {

const WakeEvent* stop_event = nullptr;

extern "C" void on_signal(int) {
  if (stop_event != nullptr) stop_event->signal();
}

}  // namespace

void signal_on_stop_request(const WakeEvent& stop) {
  stop_event = &stop;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

long process_id() { return static_cast<long>(::getpid()); }

}  // namespace txl::platform
