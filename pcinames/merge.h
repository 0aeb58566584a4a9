// The database merge: -m file [file ...].
#pragma once

namespace talvik {

// Merges the named lists into TALVIK.DAT; the exit code: 0 merged, 1 backup
// failed, 2 a file failed to merge.
int MergeFiles(int count, char** names);

}  // namespace talvik
