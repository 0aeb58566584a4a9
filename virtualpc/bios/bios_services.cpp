// BIOS services answered from profile values: INT 0x12 base memory, INT 0x15
// AX=0xE801 memory size, INT 0x13 AH=0x00 disk reset, INT 0x2F AX=0x1500 the
// CD-ROM extension.
#include <memory>

#include "virtualpc/bios/cmos.h"
#include "virtualpc/core/attach.h"
#include "virtualpc/core/machine.h"

namespace vpc {
namespace {

struct E801Answer {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  bool carry = false;
};

// E801 as a BIOS derives it from the memory size: AX/CX = KB between 1 MB and
// 16 MB (at most 15360), BX/DX = 64 KB blocks above 16 MB.
E801Answer E801FromExtendedKb(std::uint64_t extendedKb) {
  E801Answer a;
  std::uint64_t below16 = extendedKb < 15360 ? extendedKb : 15360;
  std::uint64_t blocks = extendedKb > 15360 ? (extendedKb - 15360) / 64 : 0;
  if (blocks > 0xFFFF) blocks = 0xFFFF;
  a.ax = a.cx = static_cast<std::uint16_t>(below16);
  a.bx = a.dx = static_cast<std::uint16_t>(blocks);
  return a;
}

}  // namespace

// [memory]
//   extended_kb = 130048        memory above 1 MB; sets CMOS 0x17/0x18 (and
//                               0x30/0x31), capped at 65535, and the E801 answer
//   e801 = [ax, bx, cx, dx]     the E801 registers as given
//   e801_fails = true           E801 answers AX=0x8601 with carry set
//   e801_carry = true           E801 sets carry with the registers above
//                               (a BIOS that flags its own answer as failed)
// [cdrom]
//   drives = 1, first_letter = "D"   the CD-ROM extension (absent: not loaded)
void AttachBiosServices(Machine& machine, Cmos& cmos) {
  ProfileTable root = machine.profile().Root();
  auto answer =
      std::make_shared<E801Answer>(E801FromExtendedKb(cmos.Get(0x17) | (cmos.Get(0x18) << 8)));

  if (auto memory = root.Table("memory")) {
    if (auto kb = memory->Int("extended_kb", 0, std::int64_t{4} * 1024 * 1024)) {
      std::uint16_t cmosKb = static_cast<std::uint16_t>(*kb > 0xFFFF ? 0xFFFF : *kb);
      for (std::uint8_t reg : {0x17, 0x30}) {
        cmos.Set(reg, static_cast<std::uint8_t>(cmosKb));
        cmos.Set(reg + 1, static_cast<std::uint8_t>(cmosKb >> 8));
      }
      *answer = E801FromExtendedKb(static_cast<std::uint64_t>(*kb));
    }
    if (auto regs = memory->IntArray("e801", 0, 0xFFFF)) {
      if (regs->size() != 4) memory->Fail("e801", "expected [ax, bx, cx, dx]");
      answer->ax = static_cast<std::uint16_t>((*regs)[0]);
      answer->bx = static_cast<std::uint16_t>((*regs)[1]);
      answer->cx = static_cast<std::uint16_t>((*regs)[2]);
      answer->dx = static_cast<std::uint16_t>((*regs)[3]);
    }
    answer->carry = memory->Bool("e801_carry", false);
    if (memory->Bool("e801_fails", false)) {
      answer->ax = 0x8601;
      answer->carry = true;
    }
  }

  machine.interrupts().Add(0x12, [&machine](Registers& r) {
    r.SetAx(machine.memory().Read16(0x413));
    return true;
  });
  machine.interrupts().Add(0x15, [answer](Registers& r) {
    if (r.ax() != 0xE801) return false;
    r.SetAx(answer->ax);
    r.SetBx(answer->bx);
    r.SetCx(answer->cx);
    r.SetDx(answer->dx);
    r.carry = answer->carry;
    return true;
  });
  machine.interrupts().Add(0x13, [](Registers& r) {
    if (r.ah() != 0x00) return false;
    r.SetAh(0);
    r.carry = false;
    return true;
  });

  auto cdrom = root.Table("cdrom");
  if (!cdrom) return;
  int drives = static_cast<int>(cdrom->Int("drives", 1, 0, 26));
  std::string letter = cdrom->String("first_letter", "D");
  if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'Z')
    cdrom->Fail("first_letter", "expected one letter A to Z");
  if (drives == 0) return;
  machine.interrupts().Add(0x2F, [drives, letter](Registers& r) {
    if (r.ax() != 0x1500) return false;
    r.SetBx(static_cast<std::uint16_t>(drives));
    r.SetCx(static_cast<std::uint16_t>(letter[0] - 'A'));
    return true;
  });
}

}  // namespace vpc
