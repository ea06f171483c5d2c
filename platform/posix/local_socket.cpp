// Unix-domain stream sockets.  See local_socket.h.
#include "platform/local_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace txl::platform {
namespace {

std::string system_text(int error) { return std::strerror(error); }

bool address_of(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// Whether a listener answers at `address`; false when nothing does
// (ECONNREFUSED: a socket file whose program has gone).
bool answered(const sockaddr_un& address) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;  // cannot tell: leave it alone
  const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = errno;
  ::close(fd);
  return rc == 0 || error != ECONNREFUSED;
}

}  // namespace

std::string local_listen(const std::string& path, Socket& listener) {
  sockaddr_un address;
  if (!address_of(path, address))
    return "control socket path \"" + path + "\" is empty or longer than " +
           std::to_string(sizeof address.sun_path - 1) + " bytes";
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(path, ec).parent_path();
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0)
    return "control socket folder " + folder.string() + ": " + system_text(errno);
  if (!S_ISDIR(st.st_mode)) return "control socket folder " + folder.string() + " is not a folder";
  if (st.st_uid != ::geteuid()) return "control socket folder " + folder.string() + " does not belong to you";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return "control socket folder " + folder.string() + " is writable by others (make it 0700 or 0755)";
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
      return "\"" + path + "\" already exists and is not a control socket of yours";
    if (answered(address)) return "\"" + path + "\" is in use (another txlsim listens there)";
    if (::unlink(path.c_str()) != 0)
      return "cannot remove the stale socket \"" + path + "\": " + system_text(errno);
  } else if (errno != ENOENT) {
    return "control socket \"" + path + "\": " + system_text(errno);
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return "cannot make a control socket: " + system_text(errno);
  const mode_t old_mask = ::umask(077);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = errno;
  ::umask(old_mask);
  if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 4) != 0) {
    const std::string why = system_text(bound != 0 ? error : errno);
    if (bound == 0) ::unlink(path.c_str());
    ::close(fd);
    return "cannot listen at \"" + path + "\": " + why;
  }
  listener = Socket(fd);
  return "";
}

Socket local_accept(Socket listener, bool& same_user) {
  same_user = false;
  const int fd =
      ::accept4(static_cast<int>(listener.native()), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return Socket();
  ucred peer{};
  socklen_t length = sizeof peer;
  same_user = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
  return Socket(fd);
}

std::string local_connect(const std::string& path, Socket& socket) {
  sockaddr_un address;
  if (!address_of(path, address)) return "control socket path \"" + path + "\" is empty or too long";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "cannot make a socket: " + system_text(errno);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const std::string why = system_text(errno);
    ::close(fd);
    return "cannot connect to \"" + path + "\": " + why;
  }
  socket = Socket(fd);
  return "";
}

}  // namespace txl::platform
