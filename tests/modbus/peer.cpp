// Peer fixtures: see peer.h.
#include "tests/modbus/peer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace txl::testing {
namespace {

bool open_raw_pty(int& master, int& slave, std::string& path) {
  char name[128];
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
  termios t{};
  ::tcgetattr(slave, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slave, TCSANOW, &t);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  path = name;
  return true;
}

void copy_some(int from, int to) {
  char buf[4096];
  const ssize_t n = ::read(from, buf, sizeof buf);
  for (ssize_t done = 0; n > 0 && done < n;) {
    const ssize_t w = ::write(to, buf + done, static_cast<std::size_t>(n - done));
    if (w > 0) {
      done += w;
    } else {
      pollfd p{to, POLLOUT, 0};
      if (::poll(&p, 1, 100) != 1) return;  // the other end is stuck: drop the rest
    }
  }
}

}  // namespace

PtyPair::PtyPair() {
  ok_ = open_raw_pty(master_a_, slave_a_, path_a_) && open_raw_pty(master_b_, slave_b_, path_b_);
  if (ok_) thread_ = std::thread([this] { relay(); });
}

PtyPair::~PtyPair() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (int fd : {master_a_, slave_a_, master_b_, slave_b_}) {
    if (fd >= 0) ::close(fd);
  }
}

void PtyPair::relay() {
  while (!stop_) {
    pollfd p[2] = {{master_a_, POLLIN, 0}, {master_b_, POLLIN, 0}};
    if (::poll(p, 2, 20) <= 0) continue;
    if (p[0].revents & POLLIN) copy_some(master_a_, master_b_);
    if (p[1].revents & POLLIN) copy_some(master_b_, master_a_);
    if ((p[0].revents | p[1].revents) & (POLLHUP | POLLERR)) {
      // Nobody has that end open just now; do not spin on it.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

PeerProcess::PeerProcess(const std::vector<std::string>& argv, bool merge_stderr) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (merge_stderr) posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
}

PeerProcess::~PeerProcess() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
  if (pid_ > 0) ::kill(pid_, SIGTERM);
  if (pid_ > 0 && wait_exit(2000) == -1) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

std::string PeerProcess::read_line(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd p{stdout_fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) != 1) return {};
    char buf[512];
    const ssize_t n = ::read(stdout_fd_, buf, sizeof buf);
    if (n <= 0) return {};
    pending_.append(buf, static_cast<std::size_t>(n));
    output_.append(buf, static_cast<std::size_t>(n));
  }
}

bool PeerProcess::wait_for(const std::string& prefix, std::string& rest, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const std::string line = read_line(static_cast<int>(left.count()));
    if (line.empty()) return false;  // timed out, or the peer ended
    if (line.rfind(prefix, 0) == 0) {
      rest = line.substr(prefix.size());
      return true;
    }
  }
}

std::string PeerProcess::read_all(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{stdout_fd_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
    char buf[512];
    const ssize_t n = ::read(stdout_fd_, buf, sizeof buf);
    if (n <= 0) break;  // the peer has ended
    pending_.append(buf, static_cast<std::size_t>(n));
    output_.append(buf, static_cast<std::size_t>(n));
  }
  std::string all;
  all.swap(pending_);
  return all;
}

int PeerProcess::wait_exit(int timeout_ms) {
  if (pid_ <= 0) return status_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace txl::testing
