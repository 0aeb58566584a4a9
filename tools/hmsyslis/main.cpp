// HMSYSLIS.EXE: the board tool HMINFO runs into C:\SYSLIST.TXT.
#include "platform/dos.h"
#include "tools/hmsyslis/smbios_listing.h"
#include "virtualpc/core/program.h"

namespace {
int HmsyslisMain(int, char**) {
  for (const std::string& line : hmsyslis::SystemListing()) DosWrite(DosStdOut(), line + "\n");
  return 0;
}
}  // namespace

int main(int argc, char** argv) { return vpc::RunDosProgram(argc, argv, HmsyslisMain); }
