#include "virtualpc/disk/ata_channel.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "virtualpc/core/attach.h"
#include "virtualpc/disk/bios_disk.h"

namespace vpc {
namespace {

constexpr std::uint8_t kIdentifyDevice = 0xEC;
constexpr std::uint8_t kIdentifyPacketDevice = 0xA1;
constexpr std::uint8_t kDeviceReset = 0x08;
constexpr std::uint8_t kAbortedCommand = 0x04;  // error register ABRT

}  // namespace

bool AtaChannel::Busy(const AtaDevice& device) const {
  return device.present && (device.staysBusy || clock_.Now() < device.busyUntil);
}

std::uint8_t AtaChannel::Status(const AtaDevice& device) const {
  if (Busy(device)) return kAtaBusy;
  if (device.aborted) return static_cast<std::uint8_t>(device.idleStatus | kAtaError);
  if (device.transferring) return static_cast<std::uint8_t>(device.idleStatus | kAtaDataRequest);
  return device.idleStatus;
}

std::uint32_t AtaChannel::PortIn(std::uint16_t port, unsigned width) {
  unsigned reg = port - base_;
  AtaDevice& device = devices_[(driveHead_ >> 4) & 1];
  // A controller with no device on the channel reads zeros on every
  // register; with one device, the absent position's registers read zero
  // (not busy, no data request, no error) but drive/head still answers.
  if (!devices_[0].present && !devices_[1].present) return 0;
  if (reg == 6) return driveHead_;
  if (!device.present) return device.floating ? 0xFFFFFFFFu & WidthMask(width) : 0;
  switch (reg) {
    case 0: {
      if (!device.transferring || Status(device) & kAtaBusy) return 0xFFFF & WidthMask(width);
      std::uint16_t word = device.words[device.wordIndex % 256];
      ++device.wordIndex;
      unsigned limit = device.wordLimit < 256 ? static_cast<unsigned>(device.wordLimit) : 256u;
      if (!device.endlessData && device.wordIndex >= limit) device.transferring = false;
      return word;
    }
    case 1:
      return device.error;
    case 2:
      return device.sectorCount;
    case 3:
      return device.sectorNumber;
    case 4:
      return device.cylinderLow;
    case 5:
      return device.cylinderHigh;
    default:
      return Status(device);
  }
}

Clock::Nanoseconds AtaChannel::SteadyUntil(std::uint16_t port, unsigned) const {
  const unsigned reg = port - base_;
  const AtaDevice& device = devices_[(driveHead_ >> 4) & 1];
  if (!devices_[0].present && !devices_[1].present) return kSteadyForever;
  if (reg == 0 && device.present) return 0;
  if (reg == 7 && device.present && !device.staysBusy && clock_.Now() < device.busyUntil)
    return device.busyUntil;
  return kSteadyForever;
}

// A busy device ignores writes to its task file and its command register,
// as a real drive does; both devices on the cable see every write, each
// taking it unless it is busy. Drive/head is always taken: it chooses which
// device the other registers talk to.
std::string AtaChannel::PortOwnerName() const {
  char text[32];
  std::snprintf(text, sizeof text, "the ATA channel at %04X", base_);
  return text;
}

void AtaChannel::PortOut(std::uint16_t port, std::uint32_t value, unsigned) {
  const unsigned reg = port - base_;
  const std::uint8_t byte = static_cast<std::uint8_t>(value);
  auto taskFile = [&](std::uint8_t AtaDevice::*field) {
    for (AtaDevice& d : devices_)
      if (!Busy(d)) d.*field = byte;
  };
  switch (reg) {
    case 2:
      taskFile(&AtaDevice::sectorCount);
      break;
    case 3:
      taskFile(&AtaDevice::sectorNumber);
      break;
    case 4:
      taskFile(&AtaDevice::cylinderLow);
      break;
    case 5:
      taskFile(&AtaDevice::cylinderHigh);
      break;
    case 6:
      driveHead_ = byte;  // bit 4 picks the device
      break;
    case 7: {
      AtaDevice& device = devices_[(driveHead_ >> 4) & 1];
      // An absent slave ignores commands.
      if (device.present && !Busy(device)) Command(device, byte);
      break;
    }
    default:
      break;  // data writes and the features register: no command takes data
  }
}

void AtaChannel::Abort(AtaDevice& device) {
  device.aborted = true;
  device.error = kAbortedCommand;
}

// A packet device shows 0x14/0xEB in the cylinder registers after a reset and
// when it aborts IDENTIFY DEVICE, so that a driver can tell it from a disk.
void AtaChannel::PutSignature(AtaDevice& device) {
  device.sectorCount = 1;
  device.sectorNumber = 1;
  device.cylinderLow = device.packet ? 0x14 : 0x00;
  device.cylinderHigh = device.packet ? 0xEB : 0x00;
}

void AtaChannel::Command(AtaDevice& device, std::uint8_t command) {
  device.busyUntil = clock_.Now() + device.busyTime;
  device.aborted = false;
  device.transferring = false;
  device.error = 0;
  device.wordIndex = 0;
  if (command == kDeviceReset && device.packet) {
    PutSignature(device);
    device.error = 0x01;    // diagnostic code: no error
    device.idleStatus = 0;  // a packet device is not "ready" after reset
  } else if (command == (device.packet ? kIdentifyPacketDevice : kIdentifyDevice)) {
    device.transferring = device.wordLimit > 0;
  } else {
    if (command == kIdentifyDevice) PutSignature(device);
    Abort(device);
  }
}

// [ata]    channels = ["primary", "secondary"]  channels whose controller
//          decodes the task file even with no device there (reads zeros);
//          any other channel without a device floats (reads 0xFF).
//          floating = ["primary slave"]  absent positions beside a present
//          device whose registers float (0xFF) instead of reading zeros.
// [[ide]]  one device on an ATA channel
//   channel = "primary" | "secondary" | "tertiary" | "quaternary"
//   position = "master" | "slave"
//   type = "disk" | "atapi"
//   identify = "ata-sda-identify.txt", or model, serial, firmware, cylinders,
//   heads, sectors_per_track, sectors; set = [word, value, ...]
//   words = 45            DRQ drops after that many words
//   stays_busy = true     BSY never clears
//   endless_data = true   DRQ stays set past word 255
//   busy_us = 200         virtual time a command keeps the device busy
//   bios_disk = false     a disk the BIOS does not count (default: counted)
//   and the image and geometry keys of a BIOS disk (bios_disk.h).
ControllerDisks AttachAta(Machine& machine) {
  static constexpr std::uint16_t kBases[4] = {0x1F0, 0x170, 0x1E8, 0x168};
  static const std::vector<std::string> kChannels = {"primary", "secondary", "tertiary",
                                                     "quaternary"};
  AtaChannel* channels[4] = {};
  auto addChannel = [&](int c) {
    if (channels[c] != nullptr) return;
    channels[c] = &machine.Add(std::make_unique<AtaChannel>(machine.clock(), kBases[c]));
    machine.ports().Claim(kBases[c], static_cast<std::uint16_t>(kBases[c] + 7), channels[c]);
  };
  auto channelIndex = [&](const std::string& name) {
    return static_cast<int>(std::find(kChannels.begin(), kChannels.end(), name) -
                            kChannels.begin());
  };
  if (auto ata = machine.profile().Root().Table("ata")) {
    if (auto names = ata->StringArray("channels")) {
      for (const std::string& name : *names) {
        if (channelIndex(name) == 4)
          ata->Fail("channels", "expected primary, secondary, tertiary or quaternary");
        addChannel(channelIndex(name));
      }
    }
  }
  const ProfileTable* entries[8] = {};
  std::vector<ProfileTable> list = machine.profile().Root().TableArray("ide");
  for (const ProfileTable& entry : list) {
    auto channel = entry.Choice("channel", kChannels);
    if (!channel) entry.Fail("channel", "each [[ide]] device names its channel");
    int c = channelIndex(*channel);
    int p = entry.Choice("position", {"master", "slave"}).value_or("master") == "slave" ? 1 : 0;
    if (entries[2 * c + p] != nullptr) entry.Fail("position", "two devices at one position");
    entries[2 * c + p] = &entry;
    addChannel(c);
    AtaDevice& device = channels[c]->Position(p);
    device.present = true;
    device.packet = entry.Choice("type", {"disk", "atapi"}).value_or("disk") == "atapi";
    device.words = ReadIdentifyWords(entry, device.packet);
    device.wordLimit = static_cast<int>(entry.Int("words", 256, 0, 256));
    device.staysBusy = entry.Bool("stays_busy", false);
    device.endlessData = entry.Bool("endless_data", false);
    device.busyTime =
        static_cast<Clock::Nanoseconds>(entry.Int("busy_us", 200, 0, 10000000)) * 1000;
    if (device.packet) device.idleStatus = kAtaReady | kAtaSeekDone;
  }
  if (auto ata = machine.profile().Root().Table("ata")) {
    for (const std::string& name :
         ata->StringArray("floating").value_or(std::vector<std::string>{})) {
      std::size_t blank = name.find(' ');
      int c = blank == std::string::npos ? 4 : channelIndex(name.substr(0, blank));
      std::string position = blank == std::string::npos ? "" : name.substr(blank + 1);
      if (c == 4 || (position != "master" && position != "slave"))
        ata->Fail("floating", "expected \"CHANNEL POSITION\" such as \"primary slave\"");
      const int p = position == "slave" ? 1 : 0;
      if (channels[c] == nullptr || !channels[c]->Position(1 - p).present)
        ata->Fail("floating", name + ": only a position beside a present device floats apart");
      if (channels[c]->Position(p).present) ata->Fail("floating", name + ": a device sits there");
      channels[c]->Position(p).floating = true;
    }
  }
  // The BIOS counts the IDE disks in channel order, master before slave.
  ControllerDisks bios;
  for (int i = 0; i < 8; ++i) {
    if (entries[i] == nullptr) continue;
    const AtaDevice& device = channels[i / 2]->Position(i % 2);
    if (device.packet || !entries[i]->Bool("bios_disk", true)) continue;
    BiosGeometry physical{device.words[1], device.words[3], device.words[6]};
    bios.disks.push_back(ReadBiosDisk(*entries[i], IdentifySectorCount(device.words), physical));
  }
  return bios;
}

}  // namespace vpc
