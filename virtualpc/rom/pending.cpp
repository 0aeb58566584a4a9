// Placeholder until the model lands: the machine has none of these devices.
#include "virtualpc/core/attach.h"

namespace vpc {
void AttachRoms(Machine&) {}
}  // namespace vpc
