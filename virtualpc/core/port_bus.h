// The I/O port space. Device models claim ports; an unclaimed port floats:
// reads give all ones and writes vanish.
#pragma once

#include <array>
#include <cstdint>

#include "virtualpc/core/clock.h"
#include "virtualpc/core/trace.h"

namespace vpc {

// A device model's port handler. `width` is 1, 2 or 4 bytes; the port is the
// one addressed (the first of a word or dword access).
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::uint32_t PortIn(std::uint16_t port, unsigned width) = 0;
  virtual void PortOut(std::uint16_t port, std::uint32_t value, unsigned width) = 0;
};

class PortBus {
 public:
  PortBus(Clock& clock, Trace& trace) : clock_(clock), trace_(trace) { claims_.fill(nullptr); }

  // Claims ports first..last for `device`; a later claim of a port replaces
  // an earlier one.
  void Claim(std::uint16_t first, std::uint16_t last, PortDevice* device);
  void Release(std::uint16_t first, std::uint16_t last);
  PortDevice* Owner(std::uint16_t port) const { return claims_[port]; }

  std::uint32_t In(std::uint16_t port, unsigned width);
  void Out(std::uint16_t port, std::uint32_t value, unsigned width);

 private:
  std::array<PortDevice*, 65536> claims_;
  Clock& clock_;
  Trace& trace_;
};

inline std::uint32_t WidthMask(unsigned width) {
  return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1u;
}

}  // namespace vpc
