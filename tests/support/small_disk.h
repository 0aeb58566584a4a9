// A small disk for tests of full-disk behaviour: a tmpfs mounted over a
// folder in a mount namespace of a child process (a user namespace first,
// so that no root is needed where the system allows one).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace testing_support {

// Runs `body` in a child process in which `folder` is a tmpfs with the
// mount option `size` ("size=64k"); the child's exit code (-1 when it did
// not exit), or nothing when no mount namespace could be had.
std::optional<int> OnSmallDisk(const std::filesystem::path& folder, const char* size,
                               const std::function<int()>& body);

// Fills the disk that holds `folder` until a write fails for want of room.
void FillDisk(const std::filesystem::path& folder);

}  // namespace testing_support
