// Fixtures for talking to independent Modbus peers: a pair of linked
// pseudo-terminals (a serial line without hardware) and a peer process
// started and ended by the test itself.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace txl::testing {

/// Two pseudo-terminals whose master sides are joined by a relay thread:
/// what one end writes to its device path the other end reads from its own,
/// like two ports joined by a null-modem cable.
class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return ok_; }
  const std::string& path_a() const { return path_a_; }
  const std::string& path_b() const { return path_b_; }

 private:
  void relay();
  int master_a_ = -1, slave_a_ = -1, master_b_ = -1, slave_b_ = -1;
  std::string path_a_, path_b_;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

/// A peer program.  It is started with a pipe as standard input (closing it
/// tells a peer that watches it to end) and its standard output (with
/// `merge_stderr`, its standard error too) read line by line.  The
/// destructor closes that pipe, asks the peer to end with SIGTERM and kills
/// it when it has not ended within two seconds.
class PeerProcess {
 public:
  explicit PeerProcess(const std::vector<std::string>& argv, bool merge_stderr = false);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool started() const { return pid_ > 0; }
  /// The next line of the peer's output, waiting at most `timeout_ms`;
  /// empty when none came (or the peer ended).
  std::string read_line(int timeout_ms);
  /// Reads lines until one starts with `prefix` and puts the rest of it in
  /// `rest`; false when none came within `timeout_ms` or the peer ended.
  bool wait_for(const std::string& prefix, std::string& rest, int timeout_ms);
  /// Everything the peer prints until it ends, waiting at most `timeout_ms`.
  std::string read_all(int timeout_ms);
  /// Waits at most `timeout_ms` for the peer to end; its exit status or -1.
  int wait_exit(int timeout_ms);
  /// Everything the peer printed so far.
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::string pending_;
  std::string output_;
  int status_ = -1;
};

/// /usr/bin/python3, which has Debian's pymodbus (the first python3 on PATH
/// may be another Python).
inline constexpr const char* kPython = "/usr/bin/python3";

}  // namespace txl::testing
