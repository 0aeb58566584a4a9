// The Linux side of a DOS file that could not be opened for a reason of the
// host's: the DOS program sees its DOS error and says its own words
// ("Unable to backup TALVIK.DAT"); the user also learns which host folder
// could not be used and why.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "virtualpc/console/host_streams.h"
#include "virtualpc/dos/dos_state.h"

namespace vpc {

void SayFolderUnusable(Dos::State& state, const ResolvedPath& resolved, bool writing, int cause) {
  if (state.folderProblemSaid) return;
  const bool outOfHandles = cause == EMFILE || cause == ENFILE;
  // The user's data folder takes what the dumper writes: any failure there
  // but a full disk (a DOS condition of its own) is the host's. Elsewhere
  // only running out of file handles is.
  const bool dataFolder = resolved.drive == kDumperDrive && writing && cause != ENOSPC &&
                          cause != EDQUOT && cause != ENOENT;
  if (!outOfHandles && !dataFolder) return;
  const DriveState* drive = DriveOf(state, resolved.drive);
  if (drive == nullptr) return;
  state.folderProblemSaid = true;
  FlushHostStream(stdout);
  FlushHostStream(stderr);
  if (resolved.drive == kDumperDrive && drive->layers.upper.empty()) {
    std::fprintf(stderr, "virtual PC: no data folder for %s: %s\n",
                 DosPathText(resolved.drive, resolved.dosParts).c_str(),
                 state.runSetup.dataFolderProblem.c_str());
    return;
  }
  const std::filesystem::path& folder = resolved.drive == kDumperDrive ? drive->layers.upper
                                        : resolved.parent.upperDir.empty()
                                            ? resolved.parent.lowerDir
                                            : resolved.parent.upperDir;
  std::fprintf(stderr, "virtual PC: cannot use the %sfolder %s for %s: %s\n",
               resolved.drive == kDumperDrive ? "data " : "", folder.c_str(),
               DosPathText(resolved.drive, resolved.dosParts).c_str(), std::strerror(cause));
}

}  // namespace vpc
