// The private folder of a run: made by the first program of the run
// (mkdtemp under $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp), shared with the
// programs it starts (HMPC_RUN), and removed when that first program ends.
// It holds the run's views of the profile's drives, the records of what the
// programs did there, the clock hand-off of each child and the copy of the
// profile the children assemble their machine from (profile_snapshot.h).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace vpc {

// A run that cannot get the folders it needs.
struct RunSetupError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A folder setting (HMPC_KEEP) that names a folder a run may not use.
struct RunSettingError : RunSetupError {
  using RunSetupError::RunSetupError;
};

// The run's folder, made on first use; throws RunSetupError when no
// candidate folder can hold it.
const std::filesystem::path& RunFolder();
// True when this process made the run's folder (it is the first program).
bool OwnsRunFolder();
// True when `path` lies inside the run's folder (made or inherited
// already): a file there is gone when the run ends.
bool InRunFolder(const std::filesystem::path& path);
// Removes the folder when this process made it (end of the run). A stop
// signal ends a run through here; a second one removes it from the handler.
void RemoveOwnRunFolder();

// "the run's private folder /tmp/hmpc-x", as a failed write there is said
// (without the path while the run has no folder).
std::string RunFolderPlace();

// A file of the run's folder with a name nobody else uses ("clock-3").
std::filesystem::path RunFile(const std::string& stem);

// Host file contents, read without following a link; empty when missing.
std::string ReadPrivateFile(const std::filesystem::path& file);
// Writes a file of the run (mode 0600, never through a link); false on error,
// errno set.
bool WritePrivateFile(const std::filesystem::path& file, const std::string& bytes);
// WritePrivateFile for a file of the run's folder: a host write fault there
// ends the run (host_write_fault.h).
bool WriteRunFile(const std::filesystem::path& file, const std::string& bytes);

}  // namespace vpc
