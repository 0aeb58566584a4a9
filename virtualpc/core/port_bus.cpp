/*
 * Keeps one owner per port in claims_. Claim, Layer and Unlayer check the entire range before Set
 * writes to it, so a PortConflict leaves the table unchanged. Layers over the same ports have to
 * come off in reverse order, since Unlayer demands that its device still be the owner; Release
 * makes no such check.
 */
#include "virtualpc/core/port_bus.h"

#include <cstdio>

namespace vpc {

namespace {

std::string PortRange(std::uint16_t first, std::uint16_t last) {
  char text[24];
  if (first == last)
    std::snprintf(text, sizeof text, "port %04X", first);
  else
    std::snprintf(text, sizeof text, "ports %04X-%04X", first, last);
  return text;
}

}  // namespace

void PortBus::Claim(std::uint16_t first, std::uint16_t last, PortDevice* device) {
  // The counter is wider than a port because a 16-bit one would wrap from FFFF to 0 and never get
  // past a last of FFFF.
  for (std::uint32_t p = first; p <= last; ++p)
    if (claims_[p] != nullptr && claims_[p] != device)
      Conflict(first, last, device, static_cast<std::uint16_t>(p), "claims");
  Set(first, last, device);
}

PortDevice* PortBus::Layer(std::uint16_t first, std::uint16_t last, PortDevice* device) {
  // Only one pointer is handed back, so the whole range must share the owner of first, which may
  // be none.
  PortDevice* below = claims_[first];
  for (std::uint32_t p = first; p <= last; ++p)
    if (claims_[p] != below)
      Conflict(first, last, device, static_cast<std::uint16_t>(p), "layers over one owner at");
  Set(first, last, device);
  return below;
}

void PortBus::Unlayer(std::uint16_t first, std::uint16_t last, PortDevice* device,
                      PortDevice* below) {
  for (std::uint32_t p = first; p <= last; ++p)
    if (claims_[p] != device)
      Conflict(first, last, device, static_cast<std::uint16_t>(p), "hands back");
  Set(first, last, below);
}

void PortBus::Release(std::uint16_t first, std::uint16_t last) { Set(first, last, nullptr); }

void PortBus::Set(std::uint16_t first, std::uint16_t last, PortDevice* device) {
  for (std::uint32_t p = first; p <= last; ++p) claims_[p] = device;
}

void PortBus::Conflict(std::uint16_t first, std::uint16_t last, const PortDevice* device,
                       std::uint16_t port, const char* what) const {
  // The owner may be null, as when Unlayer meets a floating port, but device is dereferenced and
  // must not be.
  const PortDevice* owner = claims_[port];
  throw PortConflict(device->PortOwnerName() + " " + what + " " + PortRange(first, last) +
                     ", but " + PortRange(port, port) + " belongs to " +
                     (owner != nullptr ? owner->PortOwnerName() : std::string("no device")));
}

void PortBus::Record(TraceEvent::Kind kind, std::uint16_t port, std::uint32_t value,
                     unsigned width) {
  TraceEvent e;
  e.kind = kind;
  e.width = static_cast<std::uint8_t>(width);
  e.port = port;
  e.value = value;
  // In and Out advance the clock before recording, so this time includes the cost of the access.
  e.time = clock_.Now();
  trace_.Record(e);
}

}  // namespace vpc
