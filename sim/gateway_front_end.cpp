// The Gateway front end: the module seen through a gateway that takes text
// commands, one line each way, on the link layer's own line receiver and
// transmitter (kept awaiting lines, as a slave end always is).
//
//   "A d1 d2 ..."      announces the route; answered by a lone CR
//   "R first count"    answered by the values in decimal, one blank apart
//   "W first v1 ..."   answered by a lone CR once the store took the values
//
// A command the module cannot carry out (unknown letter, malformed numbers,
// a count outside 1..128, registers outside 1..16384, or a read reply that
// would not fit in one line) is answered by the line "?", which no master
// takes for a good reply.
#include <string>
#include <vector>

#include "common/module_map.h"
#include "link/gateway.h"
#include "sim/front_end.h"
#include "sim/serial_carrier.h"

namespace txl::sim {
namespace {

constexpr int kMaxCount = module_map::kMaxBlock;
constexpr const char* kRefused = "?\r";

void put_line(link::LinkBuffer& reply, const std::string& text) {
  std::copy(text.begin(), text.end(), reply.data.begin());
  reply.length = static_cast<std::uint16_t>(text.size());
}

// The reply text to one command line.
std::string answer(SimContext& ctx, const link::GatewayCommand& c) {
  if (!c.valid) return kRefused;
  const std::vector<long>& n = c.numbers;
  switch (c.letter) {
    case 'A':
      ctx.log.note("gateway route announced");
      return "\r";
    case 'R': {
      if (n.size() != 2 || n[1] < 1 || n[1] > kMaxCount || n[0] > kRegisterCount) return kRefused;
      std::uint16_t words[kMaxCount];
      if (!ctx.store.read(static_cast<int>(n[0]), static_cast<int>(n[1]), words)) return kRefused;
      const std::string line = link::gateway_values_line(std::span<const std::uint16_t>(words, n[1]));
      if (line.size() > link::gateway::kLineRoom) return kRefused;
      ctx.log.note("gateway read " + std::to_string(n[0]) + " count " + std::to_string(n[1]));
      return line;
    }
    case 'W': {
      if (n.size() < 2 || n.size() > kMaxCount + 1 || n[0] > kRegisterCount) return kRefused;
      std::vector<std::uint16_t> words;
      for (std::size_t i = 1; i < n.size(); ++i) {
        if (n[i] > 0xFFFF) return kRefused;
        words.push_back(static_cast<std::uint16_t>(n[i]));
      }
      if (!ctx.store.write(static_cast<int>(n[0]), words)) return kRefused;
      ctx.log.note("gateway write " + std::to_string(n[0]) + " count " + std::to_string(words.size()));
      return "\r";
    }
    default:
      return kRefused;
  }
}

void setup(link::SerialLine& line, const SimContext&) {
  line.protocol_mode = 2;
  line.awaiting_reply = true;
}

bool serve(SimContext& ctx, const link::LinkBuffer& request, link::LinkBuffer& reply) {
  const link::GatewayCommand c =
      link::gateway_parse_command(std::span<const std::uint8_t>(request.data.data(), request.length));
  put_line(reply, answer(ctx, c));
  return true;
}

}  // namespace

const SerialSlave kGatewaySlave = {"gateway", &link::kGatewayFraming, 258, setup, serve};

namespace {

int run(SimContext& ctx) { return run_serial_slave(ctx, kGatewaySlave); }

}  // namespace

extern const FrontEnd kGatewayFrontEnd;
const FrontEnd kGatewayFrontEnd = {"gateway", run};

}  // namespace txl::sim
