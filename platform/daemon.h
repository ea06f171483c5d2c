// Going into the background once ready, as daemons do: the command that
// started the program returns only when the program serves (or with its
// error when it could not start), so a script can use it on the next line.
#pragma once

#include <string>

namespace txl::platform {

/// The child's end of the line to the parent that waits for it.
struct DaemonLink {
  int ready_fd = -1;
};

/// False where the system has no such background sessions (Windows,
/// where daemonize() only says so).
bool can_daemonize();

/// Forks.  The child starts a session of its own, with standard input and
/// output on /dev/null and its standard error passed to the parent, and
/// returns "" with `link` set.  The parent does not return: when the child
/// calls daemon_ready() it prints the child's process id on a line and
/// exits 0; when the child ends first, it exits with the child's exit
/// status (1 if that was 0 or a signal ended it), having passed on what
/// the child wrote to standard error.  Returns the reason when there is no
/// child (the program goes on in the foreground).
std::string daemonize(DaemonLink& link);

/// In the child: from now on standard error goes to `log_path` (appended),
/// or to /dev/null when it is empty or cannot be opened; then the parent
/// is told that the program is ready.
void daemon_ready(DaemonLink& link, const std::string& log_path);

}  // namespace txl::platform
