// Placeholder: this section is not built yet and adds no line.
#include "report/board.h"

namespace hminfo {
int IexploreSeen = 0;
std::string ApplicationLine;
void ListBoard() {}
void ScanApplications(const std::string&) {}
void ListPorts() {}
}  // namespace hminfo
