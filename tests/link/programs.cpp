#include "tests/link/programs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "common/crc16.h"
#include "tests/common/wait_until.h"

extern char** environ;

namespace txl::testing {
namespace {

using Clock = std::chrono::steady_clock;

int spawn(const std::string& path, const std::vector<std::string>& args, int out_fd, int err_fd) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Waits for a child up to `ms`; its exit status, or -1 (still running).
int wait_for(int pid, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (Clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

std::string program_path(const std::string& name) { return std::string(TXL_BIN_DIR) + "/" + name; }

SimProcess::SimProcess(const std::vector<std::string>& args) : SimProcess(program_path("txlsim"), args) {}

SimProcess::SimProcess(const std::string& program, const std::vector<std::string>& args, int first_line_ms) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = spawn(program, args, fds[1], -1);
  close(fds[1]);
  out_fd_ = fds[0];
  if (pid_ < 0) return;
  where_ = read_line(first_line_ms);
}

std::string SimProcess::read_line(int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string line;
  while (Clock::now() < end) {
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char c;
    if (read(out_fd_, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return "";
}

SimProcess::~SimProcess() {
  stop();
  if (out_fd_ >= 0) close(out_fd_);
}

int SimProcess::stop(int signal) {
  if (pid_ < 0) return -1;
  kill(pid_, signal);
  int status = wait_for(pid_, 5000);
  if (status < 0) {
    kill(pid_, SIGKILL);
    wait_for(pid_, 5000);
  }
  pid_ = -1;
  return status;
}

std::string symax_peer_name(SymaxPeer peer) {
  switch (peer) {
    case SymaxPeer::kTxlsim:
      return "Txlsim";
    case SymaxPeer::kZeros:
      return "Zeros";
    case SymaxPeer::kVarying:
      return "Varying";
  }
  return "";
}

std::unique_ptr<SimProcess> start_symax_peer(SymaxPeer peer, const std::string& link,
                                             const std::vector<std::string>& shared,
                                             const std::vector<std::string>& txlsim_only) {
  std::vector<std::string> args = {"--link", link};
  args.insert(args.end(), shared.begin(), shared.end());
  if (peer == SymaxPeer::kTxlsim) {
    args.insert(args.end(), txlsim_only.begin(), txlsim_only.end());
    return std::make_unique<SimProcess>(args);
  }
  args.insert(args.begin(), std::string(TXL_SOURCE_DIR) + "/tests/link/symax_peer.py");
  args.insert(args.end(), {"--fields", peer == SymaxPeer::kZeros ? "zeros" : "varying"});
  // Debian's interpreter, whatever python3 comes first on PATH.
  return std::make_unique<SimProcess>("/usr/bin/python3", args);
}

RunResult run_program(const std::string& path, const std::vector<std::string>& args, int timeout_ms) {
  RunResult r;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return r;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return r;
  }
  const int pid = spawn(path, args, out[1], err[1]);
  close(out[1]);
  close(err[1]);
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_fds = 2;
  while (pid >= 0 && open_fds > 0 && Clock::now() < end) {
    if (poll(p, 2, 50) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n <= 0) {
        p[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  close(out[0]);
  close(err[0]);
  if (pid < 0) return r;
  const long left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  r.status = wait_for(pid, static_cast<int>(std::max(left, 0L)));
  if (r.status < 0) {
    kill(pid, SIGKILL);
    wait_for(pid, 5000);
  }
  return r;
}

std::string object_bytes(const std::vector<std::uint16_t>& code) {
  std::string bytes;
  std::uint16_t crc = kCrc16Initial;
  for (std::uint16_t w : code) {
    bytes += static_cast<char>(w & 0xFF);
    bytes += static_cast<char>(w >> 8);
    crc = crc16_update(crc16_update(crc, static_cast<std::uint8_t>(w >> 8)), static_cast<std::uint8_t>(w));
  }
  bytes += static_cast<char>(crc >> 8);
  bytes += static_cast<char>(crc & 0xFF);
  return bytes;
}

std::string program_of(int n) {
  std::vector<std::uint16_t> code = {0x4EB8, 0x0230};
  for (int i = 2; i < n; ++i) code.push_back(static_cast<std::uint16_t>(i * 7));
  code.resize(static_cast<std::size_t>(n));
  return object_bytes(code);
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/txl-test-XXXXXX";
  if (mkdtemp(tmpl) != nullptr) path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

PtyBridge::PtyBridge(const std::string& a, const std::string& b, Ends ends) : log_(a + ".bridge-log") {
  const auto address = [ends](const std::string& path) {
    return (ends == Ends::kNew ? "PTY,link=" : "FILE:") + path + ",raw,echo=0";
  };
  const std::string left = address(a);
  const std::string right = address(b);
  // Its notices go to a file: the line that starts the copying tells that
  // both ends are open and raw.
  const char* argv[] = {"socat", "-d",   "-d",         "-lf",         log_.c_str(),
                        "-b",    "4096", left.c_str(), right.c_str(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "socat", &fa, nullptr, const_cast<char* const*>(argv), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  pid_ = pid;
  if (pid_ > 0) wait_for_text(log_, "starting data transfer loop");
}

PtyBridge::~PtyBridge() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (waitpid(pid_, &status, WNOHANG) == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  std::error_code ec;
  std::filesystem::remove(log_, ec);
}

bool PtyBridge::running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace txl::testing
