// HMTALVIK's two streams: device data on standard output, usage, warnings and
// errors on standard error. Both are DOS text streams.
#pragma once

namespace talvik {

int PrintOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
int PrintErr(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace talvik
