// The models a machine is assembled from, each reading its own part of the
// profile. Called in this order by Machine's constructor.
#pragma once

namespace vpc {

class Machine;

void AttachClockSettings(Machine& machine);  // [machine] timing and trace settings
void AttachCmos(Machine& machine);           // [cmos]
void AttachBiosDataArea(Machine& machine);   // [bios_data_area], [ports]
void AttachBiosServices(Machine& machine);   // [memory], [cdrom], INT 0x10/0x12/0x13/0x15/0x2F
void AttachProcessor(Machine& machine);      // [cpu]
void AttachTimer(Machine& machine);          // timer channel 2, port 0x61
void AttachPciBus(Machine& machine);         // [pci]
void AttachRoms(Machine& machine);           // [rom], [smbios]
void AttachAta(Machine& machine);            // [[ide]]
void AttachDiskBios(Machine& machine);       // [[disk]]
void AttachScsi(Machine& machine);           // [aspi], [[scsi]]
void AttachPnp(Machine& machine);            // [[pnp_card]]
void AttachDos(Machine& machine);            // [dos], [[drive]], [printer]
void AttachConsole(Machine& machine);        // [console]

}  // namespace vpc
