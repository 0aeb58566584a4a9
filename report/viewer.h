// The scrolling report viewer on the 50-row screen.
#pragma once

namespace hminfo {

void ShowLine(int lineNumber);
void ViewReport();

}  // namespace hminfo
