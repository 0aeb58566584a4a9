/*
 * Serves configuration accesses from three front ends, the two port mechanisms and the
 * register-based BIOS calls, out of one table of functions. PortIn, PortOut and BiosCall decode
 * bus, device, function and offset, then go through ReadConfig and WriteConfig, which look up
 * their target with Find. Add extends functions_ and index_ together, and Find relies on the two
 * agreeing. address_, enable_ and forward_ carry state between port accesses, so a guest has to
 * set them before it uses the data ports.
 */
#include "virtualpc/pci/pci_bus.h"

#include <iterator>
#include <utility>

namespace vpc {
namespace {

constexpr std::uint32_t kEnableBit = 0x80000000u;

// PCI BIOS return codes in AH.
constexpr std::uint8_t kSuccessful = 0x00;
constexpr std::uint8_t kFunctionNotSupported = 0x81;
constexpr std::uint8_t kBadRegisterNumber = 0x87;

// The `width` bytes at `bytes` as a number, the first the lowest.
std::uint32_t LittleEndian(const std::uint8_t* bytes, unsigned width) {
  // Any width but 1 or 2 reads four bytes, so the caller must have checked that they exist.
  switch (width) {
    case 1:
      return bytes[0];
    case 2:
      return bytes[0] | std::uint32_t{bytes[1]} << 8;
    default:
      return bytes[0] | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
             std::uint32_t{bytes[3]} << 24;
  }
}

}  // namespace

std::size_t PciBus::Add(std::vector<PciFunction>&& functions) {
  const std::size_t first = functions_.size();
  if (functions_.empty())
    functions_ = std::move(functions);
  else
    functions_.insert(functions_.end(), std::make_move_iterator(functions.begin()),
                      std::make_move_iterator(functions.end()));
  for (std::size_t at = first; at < functions_.size(); ++at) {
    const PciFunction& f = functions_[at];
    std::uint32_t& slot = index_[Key(f.bus, f.device, f.function)];
    // A taken address drops this function and all after it, before index_ is touched, so no slot
    // points past the end. If the third of three functions added to an empty bus repeats the
    // first, two stay and 2 is returned.
    if (slot != 0) {
      functions_.resize(at);
      return at - first;
    }
    slot = static_cast<std::uint32_t>(at + 1);
  }
  return functions_.size() - first;
}

PciFunction* PciBus::Find(unsigned bus, unsigned device, unsigned function) {
  const std::uint32_t slot = index_[Key(bus, device, function)];
  // The pointer leads into functions_, so a later Add may invalidate it.
  return slot == 0 ? nullptr : &functions_[slot - 1];
}

std::uint32_t PciBus::ReadConfig(unsigned bus, unsigned device, unsigned function, unsigned offset,
                                 unsigned width) {
  const PciFunction* target = Find(bus, device, function);
  // A scan reads every register of each empty slot: all ones at once.
  if (target == nullptr) return WidthMask(width);
  if (offset + width <= 256) return LittleEndian(&target->config[offset], width);
  // The access runs past the end: a dword at 254 gets bytes 254 and 255 below two bytes of 0xFF.
  std::uint32_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    const unsigned at = offset + i;
    const std::uint32_t byte = at < 256 ? target->config[at] : 0xFF;
    value |= byte << (8 * i);
  }
  return value;
}

void PciBus::WriteConfig(unsigned bus, unsigned device, unsigned function, unsigned offset,
                         std::uint32_t value, unsigned width) {
  PciFunction* target = Find(bus, device, function);
  if (target == nullptr) return;
  for (unsigned i = 0; i < width && offset + i < 256; ++i) {
    const std::uint8_t mask = target->writable[offset + i];
    const std::uint8_t byte = static_cast<std::uint8_t>(value >> (8 * i));
    std::uint8_t& cell = target->config[offset + i];
    // With cell 0xA5, mask 0x0F and byte 0x3C the result is 0xAC.
    cell = static_cast<std::uint8_t>((cell & ~mask) | (byte & mask));
    // This runs on the merged value, so a one written to a bit in both masks leaves it 0.
    cell = static_cast<std::uint8_t>(cell & ~(byte & target->clearedByOne[offset + i]));
  }
}

// Mechanism 1 latches only dword accesses to 0xCF8; byte accesses there belong
// to mechanism 2 when the chipset has it. A mechanism-2-only chipset sees a
// dword at 0xCF8 as the enable register with 0xCFA in its third byte.
std::uint32_t PciBus::PortIn(std::uint16_t port, unsigned width) {
  const std::uint32_t floating = WidthMask(width);
  if (port == 0xCF8 && width == 4) {
    if (options_.mechanism1) return address_;
    // With enable_ 0x10 and forward_ 0x02 this reads 0xFF02FF10.
    if (options_.mechanism2) return 0xFF00FF00u | enable_ | std::uint32_t{forward_} << 16;
    return floating;
  }
  if (options_.mechanism2 && width == 1) {
    if (port == 0xCF8) return enable_;
    if (port == 0xCFA) return forward_;
  }
  if (options_.mechanism1 && port >= 0xCFC && port <= 0xCFF) {
    if ((address_ & kEnableBit) == 0) return floating;
    // The port supplies the low two offset bits: latch 0x80001808 read at 0xCFE is bus 0, device
    // 3, function 0, offset 10.
    return ReadConfig(address_ >> 16 & 0xFF, address_ >> 11 & 0x1F, address_ >> 8 & 7,
                      (address_ & 0xFC) + (port - 0xCFCu), width);
  }
  if (options_.mechanism2 && port >= 0xC000 && port <= 0xCFFF) {
    if ((enable_ & 0xF0) == 0) return floating;
    // Port 0xC304 with enable_ 0x12 is device 3, function 1, offset 4. Four port bits select the
    // device, so 16 to 31 cannot be reached here.
    return ReadConfig(forward_, port >> 8 & 0xF, enable_ >> 1 & 7, port & 0xFF, width);
  }
  return floating;
}

void PciBus::PortOut(std::uint16_t port, std::uint32_t value, unsigned width) {
  if (port == 0xCF8 && width == 4) {
    if (options_.mechanism1) {
      // Bits 0, 1 and 24 to 30 are dropped and read back as zero.
      address_ = value & 0x80FFFFFCu;
    } else if (options_.mechanism2) {
      enable_ = static_cast<std::uint8_t>(value);
      forward_ = static_cast<std::uint8_t>(value >> 16);
    }
    return;
  }
  if (options_.mechanism2 && width == 1 && (port == 0xCF8 || port == 0xCFA)) {
    (port == 0xCF8 ? enable_ : forward_) = static_cast<std::uint8_t>(value);
    return;
  }
  if (options_.mechanism1 && port >= 0xCFC && port <= 0xCFF) {
    if ((address_ & kEnableBit) == 0) return;
    WriteConfig(address_ >> 16 & 0xFF, address_ >> 11 & 0x1F, address_ >> 8 & 7,
                (address_ & 0xFC) + (port - 0xCFCu), value, width);
    return;
  }
  if (options_.mechanism2 && port >= 0xC000 && port <= 0xCFFF && (enable_ & 0xF0) != 0)
    WriteConfig(forward_, port >> 8 & 0xF, enable_ >> 1 & 7, port & 0xFF, value, width);
}

bool PciBus::BiosCall(Registers& regs) {
  // True means the call was handled, even if it failed; AH and carry hold the outcome.
  if (regs.ah() != 0xB1) return false;
  const std::uint8_t call = regs.al();
  if (call == 0x01) {
    regs.SetAh(kSuccessful);
    regs.SetAl(options_.biosMechanisms);
    regs.SetBx(0x0210);  // interface level 2.10
    regs.SetCl(options_.lastBus);
    regs.edx = 0x20494350;  // "PCI "
    regs.carry = false;
    return true;
  }
  // Configuration reads and writes: 0x08-0x0A read a byte, word or dword into
  // CL, CX or ECX; 0x0B-0x0D write them. The register must be aligned.
  if (call >= 0x08 && call <= 0x0D) {
    const bool read = call <= 0x0A;
    const unsigned width = 1u << (read ? call - 0x08 : call - 0x0B);
    const unsigned offset = regs.di();
    // Alignment also keeps the access inside the 256 bytes: 0xFE passes for a word but not for a
    // dword.
    if (offset > 0xFF || (offset & (width - 1)) != 0) {
      regs.SetAh(kBadRegisterNumber);
      regs.carry = true;
      return true;
    }
    const unsigned bus = regs.bh(), device = regs.bl() >> 3, function = regs.bl() & 7;
    const std::uint32_t mask = WidthMask(width);
    // A read replaces only the low `width` bytes of ECX.
    if (read)
      regs.ecx = (regs.ecx & ~mask) | ReadConfig(bus, device, function, offset, width);
    else
      WriteConfig(bus, device, function, offset, regs.ecx & mask, width);
    // An absent function also reports success; a read of it gives all ones.
    regs.SetAh(kSuccessful);
    regs.carry = false;
    return true;
  }
  regs.SetAh(kFunctionNotSupported);
  regs.carry = true;
  return true;
}

}  // namespace vpc
