// Child processes: start a program with an argument list (never through a
// shell) and wait for it.  The utility runs the compiler and the text editor
// this way.
#pragma once

#include <string>
#include <vector>

namespace txl::platform {

/// How a child run ended.  `start_error` is the system error number when the
/// program could not be started (ENOENT when it was not found, EACCES when
/// it is not executable, ...), 0 when it ran; `exit_status` is then its exit
/// status, or 128 + the signal number when a signal ended it (on Windows
/// the process's exit code, an exception's code when one ended it).
struct SpawnResult {
  int start_error = 0;
  int exit_status = 0;
};

/// The name of the device that discards what is written to it and reads as
/// empty: "/dev/null", or "NUL" on Windows.
extern const char kNullDevice[];

/// What the name of a program file ends in: "" on POSIX, ".exe" on Windows.
extern const char kProgramSuffix[];

/// The text editor every machine of the system has: "vi", or "notepad" on
/// Windows.
extern const char kSystemEditor[];

/// Starts `argv[0]` with the arguments `argv` and waits for it to end; the
/// child gets each argument exactly (on Windows they are quoted into one
/// command line as the C runtime splits it).  A program name without a
/// directory is searched along PATH (on Windows first beside this program
/// and in the current directory, with ".exe" added when it has no
/// extension); a name with a directory is taken as it is.  With a non-empty
/// `stdout_path` the child's standard output goes to that file (created or
/// emptied; a file that cannot be opened is a start error) and its standard
/// input comes from kNullDevice; otherwise the child shares this process's
/// terminal.  With a non-empty `stderr_path` its standard error goes to
/// that file the same way.  An empty `argv` is the start error EINVAL, and
/// so is a program name with a quote on Windows, where it cannot be passed.
SpawnResult SpawnAndWait(const std::vector<std::string>& argv, const std::string& stdout_path,
                         const std::string& stderr_path = "");

/// The directory that holds the running program ("." when it cannot be
/// found), so that a program can start a companion installed beside it.
std::string ExecutableDirectory();

}  // namespace txl::platform
