// What killed runs leave behind, and how a starting run clears it without
// guessing about live ones: every run holds a lock on its private folder
// for its whole life (its children too), and a program writing a file
// afresh under a name of its own (".hmpc-new-<hex>") holds a lock on that
// file. A starting run removes the run folders and new files of its user
// whose lock it can take: their owner is gone.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace vpc {

// Removes the folder `name` of the folder `parent` (a descriptor, or
// AT_FDCWD) with all it holds, without following links; only calls that a
// signal handler may make.
void RemoveTreeAt(int parent, const char* name);

// Takes a shared lock on the folder `fd` for the life of the descriptor.
// False when the folder was removed before the lock was had (a starting run
// took it for a leftover: make another).
bool HoldFolder(int fd);

// Removes the run folders ("hmpc-run-XXXXXX") of this user in `folder` whose
// lock can be taken.
void RemoveAbandonedRunFolders(const std::filesystem::path& folder);

// A new host file in `folder` named ".hmpc-new-<hex>" (never shown to DOS),
// locked while it is open; -1 with errno set when none can be made.
int CreateNewHostFile(const std::filesystem::path& folder, mode_t mode,
                      std::filesystem::path& name);
// An unnamed new file of `folder` (O_TMPFILE), locked while it is open; -1
// with errno set, EOPNOTSUPP where the file system has none.
int CreateUnnamedHostFile(const std::filesystem::path& folder, mode_t mode);
// Gives the unnamed file `fd` a name of CreateNewHostFile's kind in
// `folder`; false with errno set.
bool NameNewHostFile(int fd, const std::filesystem::path& folder, std::filesystem::path& name);

// Removes the new files (see above) of this user in `folder` whose writer
// is gone.
void RemoveAbandonedNewFiles(const std::filesystem::path& folder);

}  // namespace vpc
