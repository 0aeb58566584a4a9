// ASPI-ID.EXE: lists the SCSI devices the ASPI manager reaches; ASPI.BAT
// runs it into C:\ASPI.TXT for HMINFO.
#include "platform/dos.h"
#include "tools/aspi-id/aspi_listing.h"
#include "virtualpc/core/program.h"

namespace {
int AspiIdMain(int, char**) {
  aspi_id::Listing listing = aspi_id::ListScsiDevices();
  for (const std::string& line : listing.lines) DosWrite(DosStdOut(), line + "\n");
  return listing.exitCode;
}
}  // namespace

int main(int argc, char** argv) { return vpc::RunDosProgram(argc, argv, AspiIdMain); }
