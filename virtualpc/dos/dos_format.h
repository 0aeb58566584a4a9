// The C run-time's printf formatting for the DOS programs' output. The
// conversions the programs print with (integers, characters, strings) are
// formatted here in one pass; anything else goes to the host's vsnprintf, so
// the text is the C library's in every case.
#pragma once

#include <cstdarg>
#include <string>

namespace vpc {

// Appends `format` formatted with `args` to `out`, as std::vsnprintf would
// write it; the number of characters appended, or -1 on a format error.
int AppendFormatted(std::string& out, const char* format, std::va_list args);

}  // namespace vpc
