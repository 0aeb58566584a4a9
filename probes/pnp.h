// ISA Plug and Play card enumeration.
#pragma once

namespace hminfo {
bool FindReadPort();
void CountCards();
void ReportPnpCards();
}  // namespace hminfo
