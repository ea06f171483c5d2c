// Link handles and register access: the checks every ReadRegisters and
// WriteRegisters makes before it dispatches to the link type's operations,
// the handle registry behind "Handle not valid", and the settings calls.
#include "link/link.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>

#include "common/module_map.h"
#include "link/link_handle.h"
#include "link/serial_driver.h"
#include "link/symax.h"

namespace txl::link {
namespace {

constexpr int kMaxRegister = module_map::kRegisterCount;
constexpr int kMaxCount = module_map::kMaxBlock;

thread_local std::string open_failure;

std::mutex registry_lock;
std::unordered_set<const LinkHandle*>& registry() {
  static std::unordered_set<const LinkHandle*> handles;
  return handles;
}

bool serial_type(std::uint32_t type) {
  return type == kLinkSymax || type == kLinkGateway || type == kLinkModbusRtu || type == kLinkModbusAscii;
}

bool known_type(std::uint32_t type) { return serial_type(type) || type == kLinkModbusTcp; }

// Checks 2 and 3 of a register request; false with the error text set.
bool check_request(LinkHandle& h, int first, int count, const char* what) {
  // In long long: a first register near the top of the int range plus the
  // count must not wrap round into the range.
  const long long last = static_cast<long long>(first) + count - 1;
  if (h.link_type >= 1 && h.link_type <= 4 && (first < 1 || last > kMaxRegister)) {
    set_error(h, "Illegal %s register", what);
    return false;
  }
  if (count < 1 || count > kMaxCount) {
    set_error(h, "Illegal %s count", what);
    return false;
  }
  return true;
}

// The checks of ReadRegisters and WriteRegisters in their order; true when
// the request may go to the link type's operations.
bool may_dispatch(LinkHandle* handle, int first, int count, const char* what) {
  if (!handle_valid(handle)) return false;
  LinkHandle& h = *handle;
  if (!check_request(h, first, count, what)) return false;
  if (h.link_type == kLinkReserved3 || h.link_type == kLinkReserved4) return false;
  if (!known_type(h.link_type) || h.ops == nullptr) {
    set_error(h, "Handle corruption 3");
    return false;
  }
  return true;
}

}  // namespace

bool handle_valid(const LinkHandle* handle) {
  std::lock_guard<std::mutex> g(registry_lock);
  return handle != nullptr && registry().count(handle) != 0 && handle->magic == kHandleMagic;
}

void register_handle(LinkHandle* handle) {
  std::lock_guard<std::mutex> g(registry_lock);
  registry().insert(handle);
}

void unregister_handle(LinkHandle* handle) {
  std::lock_guard<std::mutex> g(registry_lock);
  registry().erase(handle);
}

void set_error(LinkHandle& handle, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(handle.error_text, sizeof handle.error_text, format, args);
  va_end(args);
}

void set_open_failure(std::string text) { open_failure = std::move(text); }

const char* LinkOpenFailure() { return open_failure.c_str(); }

LinkHandle* OpenSylink(const char*) {
  set_open_failure("");
  return nullptr;
}

int SetLineParameters(LinkHandle* handle, int baud, int parity, int stop_bits, int reply_timeout,
                      int data_bits) {
  if (!handle_valid(handle)) return 0;
  LinkHandle& h = *handle;
  if (serial_type(h.link_type)) {
    // The reader thread reads the speed (wire time, inter-byte interval)
    // under the lock.
    std::lock_guard<std::mutex> g(h.lock);
    platform::LineSettings& s = h.line_settings;
    if (baud > 0) {
      s.baud = static_cast<unsigned>(baud);
      h.read_interval_ms = read_interval_for(baud);
    }
    static constexpr platform::Parity kParity[] = {platform::Parity::kNone, platform::Parity::kEven,
                                                   platform::Parity::kOdd, platform::Parity::kSpace,
                                                   platform::Parity::kMark};
    if (parity >= 0 && parity <= 4) s.parity = kParity[parity];
    s.stop_bits = stop_bits == 2 ? 2 : 1;
    if (data_bits >= 5 && data_bits <= 8) s.data_bits = static_cast<unsigned>(data_bits);
    apply_line_settings(h);
  }
  h.reply_timeout = reply_timeout;
  return 1;
}

int SetIdleCallback(LinkHandle* handle, IdleRoutine routine, void* argument) {
  if (!handle_valid(handle)) return 0;
  std::lock_guard<std::mutex> g(handle->lock);
  handle->idle = routine;
  handle->idle_argument = argument;
  return 1;
}

int SetSymaxOptions(LinkHandle* handle, int crc, int extended) {
  if (!handle_valid(handle)) return 0;
  std::lock_guard<std::mutex> g(handle->lock);
  if (crc != 0) {
    handle->line.tx_flags |= symax::kFlagCrc;
  } else {
    handle->line.tx_flags &= static_cast<std::uint16_t>(~symax::kFlagCrc);
  }
  handle->extended_format = extended != 0;
  return 1;
}

int ReadRegisters(LinkHandle* handle, int first, int count, std::uint16_t* words) {
  if (!may_dispatch(handle, first, count, "read")) return 0;
  return handle->ops->read(*handle, first, count, words);
}

int WriteRegisters(LinkHandle* handle, int first, int count, const std::uint16_t* words) {
  if (!may_dispatch(handle, first, count, "write")) return 0;
  return handle->ops->write(*handle, first, count, words);
}

const char* LinkErrorText(LinkHandle* handle) {
  if (!handle_valid(handle)) return "Handle not valid";
  return handle->error_text;
}

int CloseLink(LinkHandle* handle) {
  if (!handle_valid(handle)) return 0;
  unregister_handle(handle);
  if (handle->reader.joinable()) stop_serial_link(*handle);
  if (handle->ops != nullptr && handle->ops->close != nullptr) handle->ops->close(*handle);
  handle->magic = 0;
  delete handle;
  return 1;
}

}  // namespace txl::link
