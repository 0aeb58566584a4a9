// hmpc capture: the PC this runs on turned into a profile folder (capture/).
#include "capture/capture.h"

#include <iostream>
#include <sstream>

#include "programs/hmpc/hmpc.h"

namespace hmpc {

int RunCapture(const std::vector<std::string>& arguments, std::FILE* out) {
  std::ostringstream text;
  int code = capture::RunCaptureCommand(arguments, text, std::cerr);
  std::fputs(text.str().c_str(), out);
  return code;
}

}  // namespace hmpc
