#include "virtualpc/core/attach.h"
#include "virtualpc/core/machine.h"

namespace vpc {

// [machine]
//   name = "..."                  shown in the trace
//   description = "..."
//   port_access_ns = 1000         cost of one port access in virtual time
void AttachClockSettings(Machine& machine) {
  auto section = machine.profile().Root().Table("machine");
  if (!section) return;
  section->String("name");
  section->String("description");
  if (auto ns = section->Int("port_access_ns", 0, 1000000))
    machine.clock().SetPortAccessCost(static_cast<Clock::Nanoseconds>(*ns));
}

}  // namespace vpc
