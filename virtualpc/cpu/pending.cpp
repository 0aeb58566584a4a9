// Placeholder processor and timer models until they land: a 386 without the
// identification instruction, and no timer channel 2.
#include "platform/processor.h"
#include "virtualpc/core/attach.h"

bool FlagsBitToggles(unsigned) { return false; }
CpuidResult Cpuid(std::uint32_t) { return {}; }
std::uint64_t ReadTimeStampCounter() { return 0; }
void RunBitScanLoop(std::uint32_t) {}
void DisableInterrupts() {}
void EnableInterrupts() {}

namespace vpc {
void AttachProcessor(Machine&) {}
void AttachTimer(Machine&) {}
}  // namespace vpc
