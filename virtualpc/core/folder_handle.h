// A handle on the host folder of the names looked at last: each look at a
// file goes relative to it (one name for the kernel to walk, not the whole
// path), and the handle is opened again only when the folder changes. A
// folder of thousands of files is looked through name by name.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string>

namespace vpc {

// Calls `look(begin, end)` over the items [0, count): in this thread alone
// for fewer than kItemsForHelpers, else in parts shared with a few helper
// threads (which take no signal), all done on return. For the looks at the
// files of a folder of thousands: system calls that wait only on the kernel.
inline constexpr std::size_t kItemsForHelpers = 4096;
void ShareLooks(std::size_t count, const std::function<void(std::size_t, std::size_t)>& look);

class FolderHandle {
 public:
  FolderHandle() = default;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  ~FolderHandle() { Close(); }

  // stat(2) of the absolute host path `path`.
  bool Stat(const std::string& path, struct stat& info);
  // Whether this process may read `path`, as access(2) with R_OK says.
  bool Readable(const std::string& path);
  // Lets go of the handle: the next look opens the folder again.
  void Close();

 private:
  // The handle on the folder of `path` (-1 when it cannot be opened) and
  // where the last name starts; false for a path without a folder part.
  bool Open(const std::string& path, std::size_t& name);

  std::string folder_;
  int fd_ = -1;
};

}  // namespace vpc
