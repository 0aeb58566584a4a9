// hmpc: the virtual PC's own command.
#include "programs/hmpc/hmpc.h"

int main(int argc, char** argv) { return hmpc::HmpcMain(argc, argv); }
