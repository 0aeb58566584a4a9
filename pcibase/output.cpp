/*
 * Passes the caller's variable arguments to DosVPrintf and returns its result; the two functions
 * differ just in the DOS stream they name.
 */
#include "pcibase/output.h"

#include <cstdarg>

#include "platform/dos.h"

namespace talvik {

int PrintOut(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  int written = DosVPrintf(DosStdOut(), format, args);
  va_end(args);
  return written;
}

int PrintErr(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  int written = DosVPrintf(DosStdErr(), format, args);
  va_end(args);
  return written;
}

}  // namespace talvik
