// HMINFO.EXE: the report program on the virtual PC.
#include "report/flow.h"
#include "virtualpc/core/program.h"

namespace {
int HminfoMain(int, char**) { hminfo::RunHminfo(); }
}  // namespace

int main(int argc, char** argv) { return vpc::RunDosProgram(argc, argv, HminfoMain); }
