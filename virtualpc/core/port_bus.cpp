#include "virtualpc/core/port_bus.h"

namespace vpc {

void PortBus::Claim(std::uint16_t first, std::uint16_t last, PortDevice* device) {
  for (std::uint32_t p = first; p <= last; ++p) claims_[p] = device;
}

void PortBus::Release(std::uint16_t first, std::uint16_t last) { Claim(first, last, nullptr); }

std::uint32_t PortBus::In(std::uint16_t port, unsigned width) {
  clock_.Advance(clock_.PortAccessCost());
  PortDevice* device = claims_[port];
  std::uint32_t value =
      device != nullptr ? device->PortIn(port, width) & WidthMask(width) : WidthMask(width);
  if (trace_.Active()) {
    TraceEvent e;
    e.kind = TraceEvent::Kind::kPortIn;
    e.width = static_cast<std::uint8_t>(width);
    e.port = port;
    e.value = value;
    e.time = clock_.Now();
    trace_.Record(std::move(e));
  }
  return value;
}

void PortBus::Out(std::uint16_t port, std::uint32_t value, unsigned width) {
  clock_.Advance(clock_.PortAccessCost());
  value &= WidthMask(width);
  if (trace_.Active()) {
    TraceEvent e;
    e.kind = TraceEvent::Kind::kPortOut;
    e.width = static_cast<std::uint8_t>(width);
    e.port = port;
    e.value = value;
    e.time = clock_.Now();
    trace_.Record(std::move(e));
  }
  if (PortDevice* device = claims_[port]) device->PortOut(port, value, width);
}

}  // namespace vpc
