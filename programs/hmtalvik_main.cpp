// HMTALVIK.EXE: the PCI configuration-space dumper on the virtual PC.
#include "pcidump/main.h"
#include "virtualpc/core/program.h"

int main(int argc, char** argv) { return vpc::RunDosProgram(argc, argv, talvik::TalvikMain); }
