// The platform operations that go straight to the machine's buses.
#include <algorithm>

#include "platform/interrupts.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "virtualpc/core/machine.h"

using vpc::Machine;

// The bus has already masked the value to the access width, so the cast drops no bits. With no
// current machine, Current() throws std::logic_error.
std::uint8_t PortInByte(std::uint16_t port) {
  return static_cast<std::uint8_t>(Machine::Current().ports().In(port, 1));
}
std::uint16_t PortInWord(std::uint16_t port) {
  return static_cast<std::uint16_t>(Machine::Current().ports().In(port, 2));
}
std::uint32_t PortInDword(std::uint16_t port) { return Machine::Current().ports().In(port, 4); }
void PortOutByte(std::uint16_t port, std::uint8_t value) {
  Machine::Current().ports().Out(port, value, 1);
}
void PortOutWord(std::uint16_t port, std::uint16_t value) {
  Machine::Current().ports().Out(port, value, 2);
}
void PortOutDword(std::uint16_t port, std::uint32_t value) {
  Machine::Current().ports().Out(port, value, 4);
}
// The time passes on the machine's own clock, and the pause is traced when tracing is active.
void Pause(unsigned milliseconds) { Machine::Current().Pause(milliseconds); }

// The highest address, FFFF:FFFF, is linear 0x10FFEF, the last byte the memory map holds.
std::uint8_t ReadMemoryByte(std::uint16_t segment, std::uint16_t offset) {
  return Machine::Current().memory().Read8(vpc::MemoryMap::Linear(segment, offset));
}
std::uint16_t ReadMemoryWord(std::uint16_t segment, std::uint16_t offset) {
  return Machine::Current().memory().Read16(vpc::MemoryMap::Linear(segment, offset));
}
// Offsets wrap within the segment: 0x20 bytes from offset 0xFFF0 are 0x10 up to the segment's end
// and 0x10 from offset 0.
void ReadMemoryBlock(std::uint16_t segment, std::uint16_t offset, std::size_t length,
                     std::uint8_t* dest) {
  const vpc::MemoryMap& memory = Machine::Current().memory();
  while (length > 0) {
    // Up to the segment's end, then on from its start.
    const std::size_t part = std::min<std::size_t>(length, 0x10000 - offset);
    memory.Copy(vpc::MemoryMap::Linear(segment, offset), {dest, part});
    dest += part;
    length -= part;
    // The cast turns 0x10000 into 0, which is what makes the next part start at the segment's
    // beginning.
    offset = static_cast<std::uint16_t>(offset + part);
  }
}

// Whether a handler took the call is not returned; when none did, the carry flag is set.
void Interrupt(std::uint8_t number, Registers& regs) { Machine::Current().Interrupt(number, regs); }
