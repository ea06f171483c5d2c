// Starting the project's programs from tests and benchmarks: txlsim as a
// running peer (stopped with SIGTERM by its owner), and one-shot runs of
// txlreg with their output and exit status.  Every wait has a timeout.
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace txl::testing {

/// <build>/bin/<name>.
std::string program_path(const std::string& name);

/// A txlsim started with the given arguments.  The constructor waits (up to
/// 5 s) for the line that tells where it listens; where() is empty when
/// none came.  The destructor stops it.
class SimProcess {
 public:
  explicit SimProcess(const std::vector<std::string>& args);
  /// Another program in txlsim's place, with the same first line (waited
  /// for up to `first_line_ms`).
  SimProcess(const std::string& program, const std::vector<std::string>& args, int first_line_ms = 5000);
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  const std::string& where() const { return where_; }
  /// The next line it prints (up to `timeout_ms`), "" when none came.
  std::string read_line(int timeout_ms = 5000);
  int pid() const { return pid_; }
  /// Sends `signal` (SIGTERM unless told), then waits up to 5 s (SIGKILL
  /// after that); the exit status, or -1 when it had to be killed.
  int stop(int signal = SIGTERM);

 private:
  int pid_ = -1;
  int out_fd_ = -1;
  std::string where_;
};

/// The module a Sy/Max test talks to: txlsim, or the test peer of
/// tests/link/symax_peer.py, which fills every field the protocol leaves
/// open with zeros or with values that vary from reply to reply.
enum class SymaxPeer { kTxlsim, kZeros, kVarying };
inline constexpr SymaxPeer kSymaxPeers[] = {SymaxPeer::kTxlsim, SymaxPeer::kZeros, SymaxPeer::kVarying};

/// "Txlsim", "Zeros" or "Varying", for test names.
std::string symax_peer_name(SymaxPeer peer);
inline void PrintTo(SymaxPeer peer, std::ostream* os) { *os << symax_peer_name(peer); }

/// Starts `peer` on a link at `link` (a new name).  `shared` are options
/// both programs know (--crc, --set REG=VALUE); `txlsim_only` go to txlsim
/// alone.
std::unique_ptr<SimProcess> start_symax_peer(SymaxPeer peer, const std::string& link,
                                             const std::vector<std::string>& shared = {},
                                             const std::vector<std::string>& txlsim_only = {});

struct RunResult {
  int status = -1;  // exit status, -1 when killed at the timeout
  std::string out;
  std::string err;
};

/// Runs a program to its end (killed after `timeout_ms`).
RunResult run_program(const std::string& path, const std::vector<std::string>& args, int timeout_ms = 20000);

/// socat copying between two pseudo-terminals (a serial cable between two
/// txlsim ports), or between two pseudo-terminals of its own with symbolic
/// links at `a` and `b` (kNew: a cable with two free ends).  The
/// constructor waits (up to 5 s) until both ends are open and raw; the
/// destructor stops it by its pid.
class PtyBridge {
 public:
  enum class Ends { kExisting, kNew };
  PtyBridge(const std::string& a, const std::string& b, Ends ends = Ends::kExisting);
  ~PtyBridge();
  PtyBridge(const PtyBridge&) = delete;
  PtyBridge& operator=(const PtyBridge&) = delete;
  bool running() const;

 private:
  std::string log_;
  int pid_ = -1;
};

/// The object file bytes (.TXC) of a program of `code` words.
std::string object_bytes(const std::vector<std::uint16_t>& code);

/// A program of n code words (n + 1 words with the check word): a JSR to
/// the halt entry, then numbered words.
std::string program_of(int n);

/// A file's bytes ("" when it cannot be read).
std::string read_file(const std::string& path);

/// A fresh temporary directory, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace txl::testing
