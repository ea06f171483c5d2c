// Windows has no sessions to fork into the background: a program that
// serves runs in its console, or as a service, which is another thing.
#include "platform/daemon.h"

namespace txl::platform {

bool can_daemonize() { return false; }

std::string daemonize(DaemonLink&) { return "there is no going into the background on Windows"; }

void daemon_ready(DaemonLink&, const std::string&) {}

}  // namespace txl::platform
