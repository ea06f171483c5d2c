// One line per front end; each is defined in a file of its own.
#include <cstdio>

#include "sim/front_end.h"

namespace txl::sim {

extern const FrontEnd kSymaxFrontEnd;
extern const FrontEnd kGatewayFrontEnd;
extern const FrontEnd kModbusRtuFrontEnd, kModbusAsciiFrontEnd, kModbusTcpFrontEnd;

namespace {

const FrontEnd* const kFrontEnds[] = {
    &kSymaxFrontEnd, &kGatewayFrontEnd, &kModbusRtuFrontEnd, &kModbusAsciiFrontEnd, &kModbusTcpFrontEnd,
};

}  // namespace

const FrontEnd* find_front_end(const std::string& protocol) {
  for (const FrontEnd* f : kFrontEnds) {
    if (protocol == f->protocol) return f;
  }
  return nullptr;
}

std::string front_end_names() {
  std::string names;
  for (const FrontEnd* f : kFrontEnds) {
    if (!names.empty()) names += '|';
    names += f->protocol;
  }
  return names;
}

bool SimContext::stop_requested() const { return stop_event.is_set(); }

void SimContext::announce(const std::string& where) const {
  if (ready && !ready()) return;
  std::printf("%s\n", where.c_str());
  if (!also_listening.empty()) std::printf("%s\n", also_listening.c_str());
  std::fflush(stdout);
}

}  // namespace txl::sim
