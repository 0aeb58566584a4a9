// Software interrupt dispatch to the BIOS and DOS service models. Several
// services may share a vector: each handler says whether it took the call
// (the disk BIOS answers AH=0x02 and 0x08, another model AH=0x00, ...).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/interrupts.h"

namespace vpc {

class InterruptTable {
 public:
  using Handler = std::function<bool(Registers&)>;

  void Add(std::uint8_t vector, Handler handler) {
    handlers_[vector].push_back(std::move(handler));
  }

  // Runs the first handler that takes the call; true when one did. A call
  // that no model answers leaves the registers unchanged except that the
  // carry flag is set, as an unimplemented BIOS function reports failure.
  bool Dispatch(std::uint8_t vector, Registers& regs) const {
    for (const Handler& handler : handlers_[vector])
      if (handler(regs)) return true;
    regs.carry = true;
    return false;
  }

 private:
  std::array<std::vector<Handler>, 256> handlers_;
};

}  // namespace vpc
