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

namespace {

// `registers` a field at a time. The caller and the handler have just
// written them a field (or a part of one) at a time, and a copy of the
// whole block in wide loads would have to wait until those writes settled
// in memory: a traced scan copies a million. (Read as volatile, the fields
// are not merged into wide loads.)
void CopyRegisters(const Registers& registers, Registers& to) {
  const volatile Registers& from = registers;
  to.eax = from.eax;
  to.ebx = from.ebx;
  to.ecx = from.ecx;
  to.edx = from.edx;
  to.esi = from.esi;
  to.edi = from.edi;
  to.ds = from.ds;
  to.es = from.es;
  to.carry = from.carry;
  to.buffer = from.buffer;
  to.bufferSize = from.bufferSize;
}

}  // namespace

void Machine::TracedInterrupt(std::uint8_t vector, Registers& regs) {
  TraceEvent e;
  CopyRegisters(regs, e.in);
  interrupts_.Dispatch(vector, regs);
  if (trace_.Active()) {
    e.kind = TraceEvent::Kind::kInterrupt;
    e.port = vector;
    CopyRegisters(regs, e.out);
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
