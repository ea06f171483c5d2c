// daemonize on POSIX: fork, setsid, and two pipes to the parent: the
// child's standard error, and one byte when it is ready.
#include "platform/daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace txl::platform {
namespace {

constexpr char kReady = 'R';

// Copies what is readable on `fd` to standard error; false at its end.
bool pass_on(int fd) {
  char buf[512];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;
  for (ssize_t done = 0; done < n;) {
    const ssize_t w = ::write(STDERR_FILENO, buf + done, static_cast<std::size_t>(n - done));
    if (w <= 0) break;
    done += w;
  }
  return true;
}

[[noreturn]] void wait_for_child(pid_t child, int errors_fd, int ready_fd) {
  bool ready = false;
  bool errors_open = true;
  bool ready_open = true;
  while (errors_open || ready_open) {
    pollfd fds[2] = {{errors_fd, POLLIN, 0}, {ready_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (errors_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) errors_open = pass_on(errors_fd);
    if (ready_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      char byte = 0;
      const ssize_t n = ::read(ready_fd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      ready = n == 1 && byte == kReady;
      ready_open = false;
    }
  }
  if (ready) {
    std::printf("%ld\n", static_cast<long>(child));
    std::fflush(stdout);
    std::_Exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  std::_Exit(WIFEXITED(status) && WEXITSTATUS(status) != 0 ? WEXITSTATUS(status) : 1);
}

}  // namespace

bool can_daemonize() { return true; }

std::string daemonize(DaemonLink& link) {
  int errors[2], ready[2];
  if (::pipe2(errors, O_CLOEXEC) != 0) return std::strerror(errno);
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(errors[0]);
    ::close(errors[1]);
    return std::strerror(e);
  }
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    const int e = errno;
    for (int fd : {errors[0], errors[1], ready[0], ready[1]}) ::close(fd);
    return std::strerror(e);
  }
  if (child > 0) {
    ::close(errors[1]);
    ::close(ready[1]);
    wait_for_child(child, errors[0], ready[0]);
  }
  ::close(errors[0]);
  ::close(ready[0]);
  ::setsid();
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ::dup2(errors[1], STDERR_FILENO);
  ::close(errors[1]);
  link.ready_fd = ready[1];
  return "";
}

void daemon_ready(DaemonLink& link, const std::string& log_path) {
  if (link.ready_fd < 0) return;
  std::fflush(stderr);
  int fd = log_path.empty() ? -1 : ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::dup2(fd, STDERR_FILENO);  // the parent's copy of standard error ends here
    ::close(fd);
  }
  const char byte = kReady;
  while (::write(link.ready_fd, &byte, 1) < 0 && errno == EINTR) {
  }
  ::close(link.ready_fd);
  link.ready_fd = -1;
}

}  // namespace txl::platform
