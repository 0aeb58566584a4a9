// Operating system: the Windows directory and version.
#pragma once

namespace hminfo {
void ReportWindows();
}
