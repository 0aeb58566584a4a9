// Operating system: the Windows directory and version.
#pragma once

#include <string>

namespace hminfo {

void ReportWindows();

// One pass over `text` that removes each NUL it meets; the character that
// moves into a removed one's place is not looked at again, so of a run of
// NULs half (rounded down) remain.
void RemoveNulsOnePass(std::string& text);
// The version value of a ProductVersion string: `window` starts at the key
// found by FindTextInFile.
std::string VersionFromResource(std::string window);

}  // namespace hminfo
