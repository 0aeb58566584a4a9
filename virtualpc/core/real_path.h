// The canonical host name of a path (every link and ".." resolved), as
// realpath(3) gives it, in three system calls rather than one per name of
// the path: the drive listings resolve every host link they show, and a run
// of four programs lists its folders again and again.
#pragma once

#include <string>

namespace vpc {

// `real` is the canonical form of `path`; false with the errno (ENOENT,
// ELOOP, EACCES, ...) in `error` when it cannot be resolved.
bool RealPath(const std::string& path, std::string& real, int& error);

}  // namespace vpc
