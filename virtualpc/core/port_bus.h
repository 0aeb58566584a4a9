// The I/O port space. Device models claim ports; an unclaimed port floats:
// reads give all ones and writes vanish.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "virtualpc/core/clock.h"
#include "virtualpc/core/trace.h"
#include "virtualpc/core/zeroed_array.h"

namespace vpc {

inline std::uint32_t WidthMask(unsigned width) {
  return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1u;
}

// A device model's port handler. `width` is 1, 2 or 4 bytes; the port is the
// one addressed (the first of a word or dword access).
class PortDevice {
 public:
  static constexpr Clock::Nanoseconds kSteadyForever = ~Clock::Nanoseconds{0};

  virtual ~PortDevice() = default;
  virtual std::uint32_t PortIn(std::uint16_t port, unsigned width) = 0;
  virtual void PortOut(std::uint16_t port, std::uint32_t value, unsigned width) = 0;
  // The virtual time before which every read of `port` answers what a read
  // now answers and changes nothing in the device (a status register while
  // the device is busy, say), so that a polling loop can be answered at
  // once; 0 when a read may differ or have an effect.
  virtual Clock::Nanoseconds SteadyUntil(std::uint16_t /*port*/, unsigned /*width*/) const {
    return 0;
  }
  // What the device is, for a message about a port two devices want.
  virtual std::string PortOwnerName() const { return "a device"; }
};

// Two devices claimed one port: the models' fixed port assignments clash.
class PortConflict : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class PortBus {
 public:
  // No port has an owner at first; most of the 64 K never get one.
  PortBus(Clock& clock, Trace& trace) : claims_(kPorts), clock_(clock), trace_(trace) {}

  // Claims ports first..last for `device`. A port has one owner: a claim of
  // a port another device owns throws PortConflict naming both and the range.
  void Claim(std::uint16_t first, std::uint16_t last, PortDevice* device);
  // Puts `device` over the owner of first..last (one device, or none) and
  // returns that owner, to which the layering device passes cycles on as
  // the hardware does (a second decoder of the port, a bus monitor).
  PortDevice* Layer(std::uint16_t first, std::uint16_t last, PortDevice* device);
  // Gives first..last, layered by `device`, back to `below`, which Layer
  // returned (nullptr: the ports float again).
  void Unlayer(std::uint16_t first, std::uint16_t last, PortDevice* device, PortDevice* below);
  void Release(std::uint16_t first, std::uint16_t last);
  PortDevice* Owner(std::uint16_t port) const { return claims_[port]; }

  // One bus cycle each: the owner's handler answers, or the port floats.
  std::uint32_t In(std::uint16_t port, unsigned width) {
    clock_.Advance(clock_.PortAccessCost());
    PortDevice* device = claims_[port];
    const std::uint32_t value =
        device != nullptr ? device->PortIn(port, width) & WidthMask(width) : WidthMask(width);
    if (trace_.Active()) Record(TraceEvent::Kind::kPortIn, port, value, width);
    return value;
  }
  void Out(std::uint16_t port, std::uint32_t value, unsigned width) {
    clock_.Advance(clock_.PortAccessCost());
    value &= WidthMask(width);
    if (trace_.Active()) Record(TraceEvent::Kind::kPortOut, port, value, width);
    if (PortDevice* device = claims_[port]) device->PortOut(port, value, width);
  }

  // How long reads of `port` keep their value (PortDevice::SteadyUntil); a
  // floating port keeps it for ever.
  Clock::Nanoseconds SteadyUntil(std::uint16_t port, unsigned width) const {
    const PortDevice* device = claims_[port];
    return device != nullptr ? device->SteadyUntil(port, width) : PortDevice::kSteadyForever;
  }

 private:
  void Record(TraceEvent::Kind kind, std::uint16_t port, std::uint32_t value, unsigned width);
  void Set(std::uint16_t first, std::uint16_t last, PortDevice* device);
  [[noreturn]] void Conflict(std::uint16_t first, std::uint16_t last, const PortDevice* device,
                             std::uint16_t port, const char* what) const;

  static constexpr std::size_t kPorts = 65536;
  ZeroedArray<PortDevice*> claims_;
  Clock& clock_;
  Trace& trace_;
};

}  // namespace vpc
