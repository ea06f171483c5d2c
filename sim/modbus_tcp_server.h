// The Modbus TCP server of txlsim, on 127.0.0.1: the tcp front end, and
// the second front end that --also-tcp runs beside a serial one on the
// same register store.
#pragma once

#include <string>

#include "platform/socket.h"
#include "sim/front_end.h"

namespace txl::sim {

/// Listens on 127.0.0.1:`port` (0: any free port) and sets `where` to
/// "127.0.0.1:PORT"; false after saying why on standard error.
bool listen_modbus_tcp(SimContext& context, int port, platform::Socket& listener, std::string& where);

/// Answers the clients of `listener` from the context's store until the
/// stop is requested, then closes them and it.
void serve_modbus_tcp(SimContext& context, platform::Socket listener);

}  // namespace txl::sim
