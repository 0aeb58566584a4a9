// Host paths resolved as realpath(3) resolves them: links, relative links
// with "..", folders and FIFOs (never opened for reading); a dangling link,
// a loop and a missing name fail with the same errno.
#include "virtualpc/core/real_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;

// The C library supplies the expected result for each name, so the test holds no resolved paths of
// its own and also fits a temporary folder that is itself reached through a link.
TEST(RealPath, ResolvesAsTheCLibraryDoes) {
  testing_support::TempFolder folder;
  const fs::path root = folder.path();
  folder.Write("data/file.bin", "x");
  fs::create_directories(root / "data/deeper");
  fs::create_symlink("data/file.bin", root / "direct");
  fs::create_symlink("../data/file.bin", root / "data/deeper/up");
  fs::create_symlink("direct", root / "chain");
  fs::create_symlink(root / "data", root / "folder-link");
  // Opening a FIFO for reading blocks until a writer appears, so an implementation that opened it
  // would hang on this name.
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  fs::create_symlink("missing", root / "dangling");
  fs::create_symlink("loop-b", root / "loop-a");
  fs::create_symlink("loop-a", root / "loop-b");

  for (const char* name : {"data/file.bin", "direct", "data/deeper/up", "chain", "folder-link",
                           "folder-link/deeper/../file.bin", "pipe", "data/./deeper/", ".",
                           "dangling", "loop-a", "missing", "data/file.bin/below"}) {
    const std::string path = (root / name).string();
    char* expected = ::realpath(path.c_str(), nullptr);
    // errno is saved at once, because later library calls may overwrite it.
    const int expectedError = expected == nullptr ? errno : 0;
    std::string real;
    int error = 0;
    const bool resolved = vpc::RealPath(path, real, error);
    EXPECT_EQ(resolved, expected != nullptr) << name;
    if (expected != nullptr)
      EXPECT_EQ(real, expected) << name;
    else
      EXPECT_EQ(error, expectedError) << name;
    // With a null buffer realpath allocates its result, which the caller frees; for a failed name
    // this frees a null pointer, which does nothing.
    std::free(expected);
  }
}

// PATH_MAX letters after the slash exceed the limit on length, whatever the file system holds.
TEST(RealPath, RefusesANameTooLong) {
  std::string real;
  int error = 0;
  EXPECT_FALSE(vpc::RealPath("/" + std::string(PATH_MAX, 'a'), real, error));
  EXPECT_EQ(error, ENAMETOOLONG);
}

}  // namespace
