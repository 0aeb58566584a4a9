#include "virtualpc/core/port_bus.h"

namespace vpc {

void PortBus::Claim(std::uint16_t first, std::uint16_t last, PortDevice* device) {
  for (std::uint32_t p = first; p <= last; ++p) claims_[p] = device;
}

void PortBus::Release(std::uint16_t first, std::uint16_t last) { Claim(first, last, nullptr); }

void PortBus::Record(TraceEvent::Kind kind, std::uint16_t port, std::uint32_t value,
                     unsigned width) {
  TraceEvent e;
  e.kind = kind;
  e.width = static_cast<std::uint8_t>(width);
  e.port = port;
  e.value = value;
  e.time = clock_.Now();
  trace_.Record(std::move(e));
}

}  // namespace vpc
