// IDE fixed disks: IDENTIFY DEVICE on one position of an ATA channel, the
// drive's size, identity and geometry, the BIOS geometry and its partitions.
#include "probes/ide.h"

#include "hardware/ata.h"
#include "platform/interrupts.h"
#include "platform/ports.h"
#include "probes/partitions.h"
#include "report/lines.h"

namespace hminfo {

namespace {

constexpr unsigned kPortPause = 2;  // ms after every controller access
constexpr int kAttempts = 9;
constexpr std::uint32_t kMostBusyReads = 65536;  // a 16-bit counter's worth
constexpr int kLeastWords = 46;
constexpr std::int64_t kSectorsPerMb = 1953;

void QueryBiosGeometry(int driveIndex) {
  Registers r;
  r.SetAh(0x08);
  r.SetDl(static_cast<std::uint8_t>(0x80 + driveIndex));
  Interrupt(0x13, r);
  if (r.carry || driveIndex < 0 || driveIndex > 3) return;
  State().BiosGeometry.heads[driveIndex] = static_cast<std::uint16_t>(r.dh() + 1);
  State().BiosGeometry.sectors[driveIndex] = r.cl() & 0x3F;
  State().BiosGeometry.cylinders[driveIndex] =
      static_cast<std::uint16_t>(r.ch() + ((r.cl() & 0xC0) * 4) + 2);
}

std::string NumberText(std::int64_t value) {
  return value >= INT32_MIN && value <= INT32_MAX ? IntToText(static_cast<std::int32_t>(value))
                                                  : std::to_string(value);
}

void ReportDrive(int driveIndex) {
  const std::uint16_t* w = State().IdentifyBuffer;
  // In 64 bits: three 16-bit words multiplied overflow 32.
  std::int64_t mb = static_cast<std::int64_t>(w[3]) * w[1] * w[6] / kSectorsPerMb;
  if (mb > 8450) {
    std::int64_t sectors = static_cast<std::int64_t>(w[61]) * 65536 + w[60];
    if (sectors / kSectorsPerMb > 0) mb = sectors / kSectorsPerMb;
  }
  AddLine("IDE Drive " + IntToText(State().IdeDriveCount) + ": " + NumberText(mb) + " Mb");
  AddLine(" Info: " + SqueezeBlanks(IdentifyText(27, 46)) + ", Serial#: " + IdentifyText(10, 19) +
          ", Firmware: " + IdentifyText(23, 26));
  AddLine(" Drive Params: " + IntToText(w[1]) + " Cyl, " + IntToText(w[3]) + " Hd, " +
          IntToText(w[6]) + " Sect");
  if (mb < 8415 && driveIndex >= 0 && driveIndex <= 3)
    AddLine(" BIOS  Params: " + IntToText(State().BiosGeometry.cylinders[driveIndex]) + " Cyl, " +
            IntToText(State().BiosGeometry.heads[driveIndex]) + " Hd, " +
            IntToText(State().BiosGeometry.sectors[driveIndex]) + " Sect");
}

}  // namespace

// Status reads, each followed by its pause, while BSY is set and ERR is not;
// an error or 65536 busy reads in a row fail.
void WaitNotBusy(bool& failed, std::uint16_t basePort) {
  if (failed) return;
  const PortPoll poll = PortInByteWhile(basePort + ata::kStatus, ata::kBusy | ata::kErrorBit,
                                        ata::kBusy, kMostBusyReads, kPortPause);
  failed = (poll.value & (ata::kBusy | ata::kErrorBit)) != 0;
}

std::string IdentifyText(int firstWord, int lastWord) {
  std::string text;
  for (int i = firstWord; i <= lastWord && i >= 0 && i < 256; ++i) {
    text += static_cast<char>(State().IdentifyBuffer[i] >> 8);
    text += static_cast<char>(State().IdentifyBuffer[i] & 0xFF);
  }
  std::size_t passes = text.size();
  for (std::size_t i = 0; i < passes; ++i) {
    if (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.erase(0, 1);
  }
  CutText(text);
  return text;
}

std::string SqueezeBlanks(const std::string& text) {
  std::string out;
  for (char c : text)
    if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
  return out;
}

void ReportIdeDrive(std::uint16_t basePort, int driveIndex) {
  QueryBiosGeometry(driveIndex);
  bool failed = true;
  for (int attempt = 1; failed && attempt <= kAttempts; ++attempt) {
    failed = false;
    std::uint8_t driveHead = PortInByte(basePort + ata::kDriveHead);
    Pause(kPortPause);
    if (driveIndex == 0 || driveIndex == 2)
      driveHead &= static_cast<std::uint8_t>(~ata::kSelectSlave);
    if (driveIndex == 1 || driveIndex == 3) driveHead |= ata::kSelectSlave;
    PortOutByte(basePort + ata::kDriveHead, driveHead);
    Pause(kPortPause);
    WaitNotBusy(failed, basePort);
    if (!failed) {
      PortOutByte(basePort + ata::kCommand, ata::kIdentifyDevice);
      Pause(kPortPause);
    }
    int count = 0;
    bool requesting = true;
    // The buffer holds 256 words: a device still requesting data after them
    // is taken as done, the rest of its data left unread.
    while (!failed && requesting && count < 256) {
      WaitNotBusy(failed, basePort);
      std::uint8_t status = PortInByte(basePort + ata::kStatus);
      Pause(kPortPause);
      if (!(status & ata::kDataRequest)) {
        requesting = false;
      } else {
        WaitNotBusy(failed, basePort);
        State().IdentifyBuffer[count] = PortInWord(basePort + ata::kData);
        Pause(kPortPause);
        ++count;
      }
    }
    failed = count < kLeastWords;
    if (!failed) {
      ++State().IdeDriveCount;
      ReportDrive(driveIndex);
      ListPartitions(State().IdeDriveCount, 1);
    }
  }
  Registers reset;
  reset.SetDl(0x80);
  Interrupt(0x13, reset);
}

}  // namespace hminfo
