// Software interrupts into the BIOS and DOS with a register set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct Registers {
  std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0;
  std::uint16_t ds = 0, es = 0;
  bool carry = false;
  // Host memory that ES:BX (or DS:DX) points at for services that move data:
  // the sector buffer of INT 0x13 AH=0x02, the name and buffer of INT 0x21.
  void* buffer = nullptr;
  std::size_t bufferSize = 0;

  std::uint16_t ax() const { return static_cast<std::uint16_t>(eax); }
  std::uint16_t bx() const { return static_cast<std::uint16_t>(ebx); }
  std::uint16_t cx() const { return static_cast<std::uint16_t>(ecx); }
  std::uint16_t dx() const { return static_cast<std::uint16_t>(edx); }
  std::uint16_t si() const { return static_cast<std::uint16_t>(esi); }
  std::uint16_t di() const { return static_cast<std::uint16_t>(edi); }
  std::uint8_t ah() const { return High(eax); }
  std::uint8_t al() const { return Low(eax); }
  std::uint8_t bh() const { return High(ebx); }
  std::uint8_t bl() const { return Low(ebx); }
  std::uint8_t ch() const { return High(ecx); }
  std::uint8_t cl() const { return Low(ecx); }
  std::uint8_t dh() const { return High(edx); }
  std::uint8_t dl() const { return Low(edx); }

  void SetAx(std::uint16_t v) { SetWord(eax, v); }
  void SetBx(std::uint16_t v) { SetWord(ebx, v); }
  void SetCx(std::uint16_t v) { SetWord(ecx, v); }
  void SetDx(std::uint16_t v) { SetWord(edx, v); }
  void SetSi(std::uint16_t v) { SetWord(esi, v); }
  void SetDi(std::uint16_t v) { SetWord(edi, v); }
  void SetAh(std::uint8_t v) { SetHigh(eax, v); }
  void SetAl(std::uint8_t v) { SetLow(eax, v); }
  void SetBh(std::uint8_t v) { SetHigh(ebx, v); }
  void SetBl(std::uint8_t v) { SetLow(ebx, v); }
  void SetCh(std::uint8_t v) { SetHigh(ecx, v); }
  void SetCl(std::uint8_t v) { SetLow(ecx, v); }
  void SetDh(std::uint8_t v) { SetHigh(edx, v); }
  void SetDl(std::uint8_t v) { SetLow(edx, v); }

 private:
  static std::uint8_t High(std::uint32_t r) { return static_cast<std::uint8_t>(r >> 8); }
  static std::uint8_t Low(std::uint32_t r) { return static_cast<std::uint8_t>(r); }
  static void SetWord(std::uint32_t& r, std::uint16_t v) { r = (r & 0xFFFF0000u) | v; }
  static void SetHigh(std::uint32_t& r, std::uint8_t v) {
    r = (r & 0xFFFF00FFu) | (static_cast<std::uint32_t>(v) << 8);
  }
  static void SetLow(std::uint32_t& r, std::uint8_t v) { r = (r & 0xFFFFFF00u) | v; }
};

// Issues software interrupt `number` with `regs` on entry; `regs` holds the
// registers on return. INT 0x10, 0x12, 0x13, 0x15, 0x1A, 0x2F and the INT 0x21
// device calls (AX=0x3D00 open, AX=0x4402 IOCTL read) are answered.
void Interrupt(std::uint8_t number, Registers& regs);

// Far-calls the resident real-mode routine at `entryPoint` (segment in the
// high word, offset in the low) with the far address of `block` pushed, as
// the ASPI manager is called. The routine works on the block in place; the
// data buffer the block names by far pointer is `data`. False when no
// routine is resident at the address (the call would run into nothing).
bool FarCallWithBlock(std::uint32_t entryPoint, std::span<std::uint8_t> block,
                      std::span<std::uint8_t> data = {});
