#include "virtualpc/core/machine.h"

#include "virtualpc/console/console.h"
#include "virtualpc/core/attach.h"

namespace vpc {

// Each attach takes the models it builds on, so this order follows from
// what they hand on: the CMOS before the BIOS services that set its memory
// size; the BIOS data area image before the fields the disk BIOS and the
// console write over it; the IDE and SCSI disks before the disk BIOS that
// numbers them; the ASPI manager before DOS, which it answers ahead of.
Machine::Machine(std::unique_ptr<Profile> profile) : profile_(std::move(profile)) {
  AttachClockSettings(*this);
  Cmos& cmos = AttachCmos(*this);
  const BiosDataArea biosData = AttachBiosDataArea(*this);
  AttachBiosServices(*this, cmos);
  Processor& processor = AttachProcessor(*this);
  Timer2* timer = AttachTimer(*this);
  PciBus& pciBus = AttachPciBus(*this);
  AttachRoms(*this);
  ControllerDisks ideDisks = AttachAta(*this);
  ScsiAttached scsi = AttachScsi(*this);
  DiskBios& diskBios =
      AttachDiskBios(*this, biosData, std::move(ideDisks), std::move(scsi.biosDisks));
  PnpCards* pnpCards = AttachPnp(*this);
  Dos& dos = AttachDos(*this, scsi.bus);
  Console& console = AttachConsole(*this, biosData, ReadConsoleSettings(*this));
  models_ = {.cmos = &cmos,
             .processor = &processor,
             .timer = timer,
             .pciBus = &pciBus,
             .diskBios = &diskBios,
             .scsiBus = scsi.bus,
             .pnpCards = pnpCards,
             .console = &console,
             .dos = &dos};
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

void Machine::TracedInterrupt(std::uint8_t vector, Registers& regs) {
  Registers in = regs;
  interrupts_.Dispatch(vector, regs);
  if (trace_.Active()) {
    TraceEvent e;
    e.kind = TraceEvent::Kind::kInterrupt;
    e.port = vector;
    e.in = in;
    e.out = regs;
    e.time = clock_.Now();
    trace_.Record(e);
  }
}

void Machine::Pause(unsigned milliseconds) {
  clock_.AdvanceMilliseconds(milliseconds);
  if (trace_.Active()) {
    TraceEvent e;
    e.kind = TraceEvent::Kind::kPause;
    e.value = milliseconds;
    e.time = clock_.Now();
    trace_.Record(e);
  }
}

void Machine::NoCurrentMachine() { throw std::logic_error("no virtual PC is running"); }

void Machine::NoModel(const char* name) {
  throw std::logic_error(std::string("this virtual PC has no ") + name);
}

}  // namespace vpc
