// The entry of HMTALVIK: flags, detection, database load and dispatch.
#pragma once

namespace talvik {

// The program's main with its DOS command line; returns the exit code.
int TalvikMain(int argc, char** argv);

}  // namespace talvik
