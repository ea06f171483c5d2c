// Local stream sockets: a control channel between two programs of the same
// user on this machine (a Unix-domain socket on Linux), never reachable
// from the network.  Sending, receiving and closing are socket.h's.
//
// The listener's file is made safe to use before it exists: its folder
// must belong to the user and be writable by nobody else, so no one else
// can put a file or a link of their own in its place; the socket is bound
// under a umask of 077 and made 0600.  A socket already at the path is
// taken over only when it is the user's and nothing answers on it (left by
// a program that died).  The user of a connecting peer is checked on
// accept.  On Windows none of this is available: each call says so.
#pragma once

#include <string>

#include "platform/handle.h"

namespace txl::platform {

/// Listens at `path` (non-blocking) into `listener`; "" or what is wrong.
std::string local_listen(const std::string& path, Socket& listener);

/// Accepts a waiting connection as a non-blocking socket (not valid() when
/// none was waiting); `same_user` says whether the peer runs as this
/// program's user.
Socket local_accept(Socket listener, bool& same_user);

/// Connects (blocking) to the listener at `path` into `socket`; "" or what
/// is wrong.
std::string local_connect(const std::string& path, Socket& socket);

}  // namespace txl::platform
