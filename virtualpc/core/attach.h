// The models a machine is assembled from, each reading its own part of the
// profile. Each attach takes the models it builds on and returns what it
// adds, so Machine's constructor can only call them in an order where every
// model finds the ones it needs already there.
#pragma once

#include <cstddef>
#include <vector>

#include "virtualpc/disk/bios_disk.h"

namespace vpc {

class Cmos;
class Console;
struct ConsoleSettings;
class Dos;
class Machine;
class MemoryMap;
class PciBus;
class PnpCards;
class Processor;
class ScsiBus;
class Timer2;

// The BIOS data area at segment 0x0040 once its image and fields are in
// place: the later models write their own fields over it.
class BiosDataArea {
 public:
  BiosDataArea(MemoryMap& memory, bool hardDisksGiven)
      : memory_(memory), hardDisksGiven_(hardDisksGiven) {}
  MemoryMap& memory() const { return memory_; }
  // The hard-disk count at 0x475, unless the profile gave it.
  void CountHardDisks(std::size_t disks) const;

 private:
  MemoryMap& memory_;
  bool hardDisksGiven_;
};

// The BIOS disks a controller's attach found, in the order the BIOS counts
// them, for the disk BIOS to number.
struct ControllerDisks {
  std::vector<BiosDisk> disks;
};

struct ScsiAttached {
  ScsiBus* bus = nullptr;  // none without [aspi] or [[scsi]]
  ControllerDisks biosDisks;
};

void AttachClockSettings(Machine& machine);         // [machine] timing and trace settings
Cmos& AttachCmos(Machine& machine);                 // [cmos]
BiosDataArea AttachBiosDataArea(Machine& machine);  // [bios_data_area]
// [memory], [cdrom], INT 0x12/0x13 AH=0/0x15/0x2F; sets the CMOS memory size.
void AttachBiosServices(Machine& machine, Cmos& cmos);
Processor& AttachProcessor(Machine& machine);  // [cpu]
Timer2* AttachTimer(Machine& machine);         // [timer]; nullptr when absent
PciBus& AttachPciBus(Machine& machine);        // [pci]
void AttachRoms(Machine& machine);             // [rom], [smbios]
ControllerDisks AttachAta(Machine& machine);   // [ata], [[ide]]
ScsiAttached AttachScsi(Machine& machine);     // [aspi], [[scsi]]
// [disk_bios], [[disk]]: numbers the IDE disks, then its own, then the SCSI
// adapter's, and sets their count in the BIOS data area.
DiskBios& AttachDiskBios(Machine& machine, const BiosDataArea& biosData, ControllerDisks ide,
                         ControllerDisks scsi);
PnpCards* AttachPnp(Machine& machine);                  // [[pnp_card]]; nullptr with no card
ConsoleSettings ReadConsoleSettings(Machine& machine);  // [console]
Console& AttachConsole(Machine& machine, const BiosDataArea& biosData,
                       const ConsoleSettings& settings);
// [dos], [[drive]], [printer]; the ASPI manager (a DOS device driver) answers
// its opens ahead of DOS.
Dos& AttachDos(Machine& machine, ScsiBus* aspiManager);

}  // namespace vpc
