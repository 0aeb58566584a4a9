// An ATA (IDE) channel: the task-file registers at base + 0 to base + 7 with a
// master and a slave position. A command keeps the device busy for a while of
// virtual time; then either the data words are offered with DRQ set, or ERR
// and ABRT report a command the device does not take. A channel with no
// device claims no port, so it floats like an empty cable: every read 0xFF.
#pragma once

#include <cstdint>

#include "hardware/ata.h"
#include "virtualpc/core/machine.h"
#include "virtualpc/core/port_bus.h"
#include "virtualpc/disk/identify_data.h"

namespace vpc {

// Status register bits.
inline constexpr std::uint8_t kAtaBusy = ata::kBusy;
inline constexpr std::uint8_t kAtaReady = ata::kReady;
inline constexpr std::uint8_t kAtaSeekDone = ata::kSeekDone;
inline constexpr std::uint8_t kAtaDataRequest = ata::kDataRequest;
inline constexpr std::uint8_t kAtaError = ata::kErrorBit;

struct AtaDevice {
  bool present = false;
  bool floating = false;  // absent, and nothing drives the bus for it: reads 0xFF
  bool packet = false;    // ATAPI: takes 0xA1 and 0x08, aborts 0xEC
  IdentifyWords words{};
  // Faults a profile can ask for.
  int wordLimit = 256;       // DRQ drops after this many words
  bool staysBusy = false;    // BSY never clears
  bool endlessData = false;  // DRQ stays set past word 255 (the words repeat)
  Clock::Nanoseconds busyTime = 200000;

  // Task file and transfer state.
  std::uint8_t error = 0, sectorCount = 1, sectorNumber = 1, cylinderLow = 0, cylinderHigh = 0;
  std::uint8_t idleStatus = kAtaReady | kAtaSeekDone;
  bool aborted = false;
  bool transferring = false;
  unsigned wordIndex = 0;
  Clock::Nanoseconds busyUntil = 0;
};

class AtaChannel : public Device, public PortDevice {
 public:
  AtaChannel(Clock& clock, std::uint16_t base) : clock_(clock), base_(base) {}

  std::uint16_t Base() const { return base_; }
  AtaDevice& Position(int index) { return devices_[index & 1]; }

  std::uint32_t PortIn(std::uint16_t port, unsigned width) override;
  void PortOut(std::uint16_t port, std::uint32_t value, unsigned width) override;
  std::string PortOwnerName() const override;
  // Only data reads move anything on; the status changes when a busy time ends.
  Clock::Nanoseconds SteadyUntil(std::uint16_t port, unsigned width) const override;

  std::uint8_t Status(const AtaDevice& device) const;
  // BSY: a command still running, or a device that never finishes.
  bool Busy(const AtaDevice& device) const;

 private:
  void Command(AtaDevice& device, std::uint8_t command);
  void Abort(AtaDevice& device);
  void PutSignature(AtaDevice& device);

  Clock& clock_;
  std::uint16_t base_;
  AtaDevice devices_[2];
  std::uint8_t driveHead_ = 0xA0;
};

}  // namespace vpc
