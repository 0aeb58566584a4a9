// Virtual time. Nothing sleeps: pauses, port accesses and the processor's
// timing loop advance this clock, and the timer and time-stamp counter models
// derive their values from it.
#pragma once

#include <cstdint>

namespace vpc {

class Clock {
 public:
  using Nanoseconds = std::uint64_t;

  Nanoseconds Now() const { return now_; }
  void Advance(Nanoseconds delta) { now_ += delta; }
  void AdvanceMicroseconds(std::uint64_t us) { now_ += us * 1000u; }
  void AdvanceMilliseconds(std::uint64_t ms) { now_ += ms * 1000000u; }

  // Cost of one port access (an ISA bus cycle).
  Nanoseconds PortAccessCost() const { return portAccessCost_; }
  void SetPortAccessCost(Nanoseconds cost) { portAccessCost_ = cost; }

 private:
  Nanoseconds now_ = 0;
  Nanoseconds portAccessCost_ = 1000;
};

}  // namespace vpc
