// The stop request on Windows: a console Ctrl handler, which the system
// runs on a thread of its own, signals the wake event.  For Ctrl-C and
// Ctrl-Break that is all; for the close, logoff and shutdown events the
// process ends when the handler returns, so the handler waits there and the
// process ends when main returns, its work done.
#include "platform/service.h"

#include <windows.h>

#include "platform/serial.h"

namespace txl::platform {
namespace {

const WakeEvent* stop_event = nullptr;

BOOL WINAPI on_control(DWORD type) {
  if (stop_event == nullptr) return FALSE;
  stop_event->signal();
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) return TRUE;
  Sleep(INFINITE);  // ended with the process, once main has returned
  return TRUE;
}

}  // namespace

void signal_on_stop_request(const WakeEvent& stop) {
  stop_event = &stop;
  SetConsoleCtrlHandler(on_control, TRUE);
}

long process_id() { return static_cast<long>(GetCurrentProcessId()); }

}  // namespace txl::platform
