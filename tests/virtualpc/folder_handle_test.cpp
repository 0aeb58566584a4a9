// Looks at host files through a handle on their folder: the same answers as
// looks by the whole path, from folder to folder and after a folder moved;
// a folder's names read block by block.
#include "virtualpc/core/folder_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "tests/support/test_machine.h"
#include "virtualpc/core/folder_listing.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

// The size stat(2) gives through the handle; -1 when the look fails.
long long SizeThrough(vpc::FolderHandle& handle, const fs::path& path) {
  struct stat info {};
  return handle.Stat(path.native(), info) ? static_cast<long long>(info.st_size) : -1;
}

TEST(FolderHandle, LooksAnswerAsThePathDoesFromFolderToFolder) {
  TempFolder folder;
  const fs::path one = folder.Write("one/a.txt", "a").parent_path();
  folder.Write("one/bb.txt", "bb");
  const fs::path two = folder.Write("two/ccc.txt", "ccc").parent_path();
  vpc::FolderHandle handle;
  // Folders count as existing whatever their size; files by their bytes.
  constexpr long long kFolder = -2, kNone = -1;
  struct Case {
    fs::path path;
    long long size;
  } cases[] = {
      {one / "a.txt", 1},   {one / "bb.txt", 2},    {one / "none.txt", kNone},
      {two / "ccc.txt", 3}, {one / "bb.txt", 2},    {folder.path() / "one", kFolder},
      {"/", kFolder},       {two / "a.txt", kNone},
  };
  for (const Case& c : cases) {
    struct stat direct {};
    const bool exists = ::stat(c.path.c_str(), &direct) == 0;
    ASSERT_EQ(exists, c.size != kNone) << c.path;
    EXPECT_EQ(SizeThrough(handle, c.path), exists ? direct.st_size : kNone) << c.path;
    if (c.size >= 0) {
      EXPECT_EQ(direct.st_size, c.size) << c.path;
    }
    EXPECT_EQ(handle.Readable(c.path.native()), exists) << c.path;
  }
}

// A handle outlives its folder's path: a folder moved away and made anew
// under the same path is seen once the handle is let go of, and a name that
// only the new folder holds is found even before.
TEST(FolderHandle, AFolderMadeAnewIsSeenAfterClose) {
  TempFolder folder;
  const fs::path file = folder.Write("f/x.txt", "old");
  vpc::FolderHandle handle;
  EXPECT_EQ(SizeThrough(handle, file), 3);
  fs::rename(folder.path() / "f", folder.path() / "g");
  folder.Write("f/x.txt", "newer");
  folder.Write("f/y.txt", "y");
  EXPECT_EQ(SizeThrough(handle, file.parent_path() / "y.txt"), 1);
  handle.Close();
  EXPECT_EQ(SizeThrough(handle, file), 5);
}

// A folder's names come whole, over many blocks of the kernel's reading,
// each with its type, as the C library's reading gives them.
TEST(FolderNames, EveryNameWithItsTypeAsReaddirGivesThem) {
  TempFolder folder;
  for (int i = 0; i < 3000; ++i)
    folder.Write("a file of a rather long name, number " + std::to_string(i) + ".txt", "");
  fs::create_directory(folder.path() / "sub");
  fs::create_symlink("sub", folder.path() / "link");
  std::map<std::string, unsigned char> expected, read;
  DIR* stream = ::opendir(folder.path().c_str());
  ASSERT_NE(stream, nullptr);
  while (const dirent* item = ::readdir(stream))
    if (std::string_view(item->d_name) != "." && std::string_view(item->d_name) != "..")
      expected[item->d_name] = item->d_type;
  ::closedir(stream);
  const int fd = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // A small block: the listing takes many reads.
  char block[4096];
  EXPECT_EQ(vpc::ForEachListed(fd, block,
                               [&](const char* name, unsigned char type) { read[name] = type; }),
            0);
  ::close(fd);
  EXPECT_EQ(read.size(), 3002u);  // never "." or ".."
  EXPECT_EQ(read, expected);
  // A descriptor of a file is no folder to read.
  const int file = ::open(folder.Write("plain.txt", "").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  EXPECT_EQ(vpc::ForEachListed(file, block, [](const char*, unsigned char) {}), ENOTDIR);
  ::close(file);
}

}  // namespace
