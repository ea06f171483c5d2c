// One line per link type; each backend defines its LinkOps in its own file.
#include "link/backends.h"

#include "link/gateway.h"
#include "link/link_handle.h"
#include "link/modbus.h"
#include "link/symax.h"

namespace txl::link {
namespace {

const LinkOps* const kBackends[] = {
    &kSymaxLinkOps,     &kNetToNetLinkOps,    &kGatewayLinkOps,
    &kModbusRtuLinkOps, &kModbusAsciiLinkOps, &kModbusTcpLinkOps,
};

}  // namespace

std::span<const LinkOps* const> link_backends() { return kBackends; }

const LinkOps* find_link_backend(const std::string& name) {
  for (const LinkOps* ops : kBackends) {
    if (name == ops->name) return ops;
  }
  return nullptr;
}

}  // namespace txl::link
