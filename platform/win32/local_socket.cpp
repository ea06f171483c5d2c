// Local control sockets are not built on Windows.  See local_socket.h.
#include "platform/local_socket.h"

namespace txl::platform {
namespace {

const char* const kNotAvailable = "control sockets are not available on Windows";

}  // namespace

std::string local_listen(const std::string&, Socket&) { return kNotAvailable; }

Socket local_accept(Socket, bool& same_user) {
  same_user = false;
  return Socket();
}

std::string local_connect(const std::string&, Socket&) { return kNotAvailable; }

}  // namespace txl::platform
