#include "virtualpc/core/machine.h"

#include "virtualpc/core/attach.h"

namespace vpc {

Machine::Machine(std::unique_ptr<Profile> profile) : profile_(std::move(profile)) {
  AttachClockSettings(*this);
  AttachCmos(*this);
  AttachBiosDataArea(*this);
  AttachBiosServices(*this);
  AttachProcessor(*this);
  AttachTimer(*this);
  AttachPciBus(*this);
  AttachRoms(*this);
  AttachAta(*this);
  AttachDiskBios(*this);
  AttachScsi(*this);
  AttachPnp(*this);
  AttachDos(*this);
  AttachConsole(*this);
  profile_->CheckAllKeysUsed();
}

Machine::~Machine() {
  if (current_ == this) current_ = nullptr;
  trace_.Flush();
}

std::unique_ptr<Machine> Machine::FromFolder(const std::filesystem::path& folder) {
  return std::make_unique<Machine>(Profile::Load(folder));
}

std::unique_ptr<Machine> Machine::FromText(const std::string& toml,
                                           const std::filesystem::path& folder) {
  return std::make_unique<Machine>(Profile::FromText(toml, folder));
}

void Machine::Interrupt(std::uint8_t vector, Registers& regs) {
  Registers in = regs;
  interrupts_.Dispatch(vector, regs);
  if (trace_.Active()) {
    TraceEvent e;
    e.kind = TraceEvent::Kind::kInterrupt;
    e.port = vector;
    e.in = in;
    e.out = regs;
    e.time = clock_.Now();
    trace_.Record(std::move(e));
  }
}

void Machine::Pause(unsigned milliseconds) {
  clock_.AdvanceMilliseconds(milliseconds);
  if (trace_.Active()) {
    TraceEvent e;
    e.kind = TraceEvent::Kind::kPause;
    e.value = milliseconds;
    e.time = clock_.Now();
    trace_.Record(std::move(e));
  }
}

void Machine::NoCurrentMachine() { throw std::logic_error("no virtual PC is running"); }

}  // namespace vpc
