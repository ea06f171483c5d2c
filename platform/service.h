// What a program that serves until it is told to stop (txlsim) needs of the
// system: the request to stop, and its process id for a pid file.
#pragma once

namespace txl::platform {

class WakeEvent;

/// From now on `stop` is signalled when the program is asked to end:
/// SIGTERM or SIGINT on Linux (where SIGPIPE is ignored too, so that a peer
/// that went away is a write error and not the end), Ctrl-C, Ctrl-Break,
/// closing the console, logging off or shutting down on Windows (where the
/// system then waits for the program to return from main, a few seconds
/// at most).  `stop` must outlive the program's run.
void signal_on_stop_request(const WakeEvent& stop);

/// This process's id.
long process_id();

}  // namespace txl::platform
