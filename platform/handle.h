// Handles of the system's objects as the layers above hold them: a value
// that only platform/ interprets.  On Linux it is a file descriptor; on
// Windows a HANDLE, a SOCKET, or the address of the state that this layer
// keeps for an open serial port.  Every form fits an intptr_t, and -1 is
// "none" in each of them (INVALID_HANDLE_VALUE, INVALID_SOCKET, fd -1).
#pragma once

#include <cstdint>

namespace txl::platform {

template <typename Tag>
class NativeHandle {
 public:
  constexpr NativeHandle() = default;
  constexpr explicit NativeHandle(std::intptr_t native) : native_(native) {}
  constexpr bool valid() const { return native_ != -1; }
  constexpr std::intptr_t native() const { return native_; }
  friend constexpr bool operator==(NativeHandle, NativeHandle) = default;

 private:
  std::intptr_t native_ = -1;
};

/// An open serial device (also the master of a pseudo-terminal on Linux).
using SerialHandle = NativeHandle<struct SerialHandleTag>;
/// A TCP socket.
using Socket = NativeHandle<struct SocketTag>;

}  // namespace txl::platform
