// The run of HMINFO from start to exit.
#pragma once

namespace hminfo {

// Runs the whole program; ends through ExitScreen or AboutScreen.
[[noreturn]] void RunHminfo();

}  // namespace hminfo
