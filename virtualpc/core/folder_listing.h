// The entries of an open host folder as the kernel lists them, read in
// blocks straight into a buffer of the caller's: no directory stream, whose
// opening asks for the folder's kind and flags once more.
#pragma once

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <span>

namespace vpc {

// The size of a block that takes a folder of a few hundred names at once.
inline constexpr std::size_t kFolderListingBlock = 32768;

// Calls `each(name, type)` (type: the listing's DT_ value, DT_UNKNOWN where
// the file system gives none) for every entry of `fd` but "." and "..", in
// listing order; 0 at the end of the listing, else the errno of the read
// that failed.
template <class Each>
int ForEachListed(int fd, std::span<char> block, Each&& each) {
  for (;;) {
    const long got = ::syscall(SYS_getdents64, fd, block.data(), block.size());
    if (got < 0) return errno;
    if (got == 0) return 0;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(block.data() + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      each(name, entry->d_type);
    }
  }
}

}  // namespace vpc
