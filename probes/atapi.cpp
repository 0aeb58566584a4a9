// ATAPI (packet) devices: DEVICE RESET and IDENTIFY PACKET DEVICE on one
// position of an ATA channel, a check that the model looks like text, and
// the device's line with its port position and firmware.
#include "probes/atapi.h"

#include <string>

#include "hardware/ata.h"
#include "platform/ports.h"
#include "probes/ide.h"
#include "report/lines.h"

namespace hminfo {

namespace {

constexpr unsigned kPortPause = 1;  // ms after every access outside the busy wait
constexpr int kAttempts = 9;
constexpr std::uint32_t kMostBusyReads = 65536;  // a 16-bit counter's worth
// Reading stops after words 0 to 49, which cover the fields ReportDevice prints: serial 10 to 19,
// firmware 23 to 26 and model 27 to 46.
constexpr int kMostWords = 50;
constexpr int kLeastWords = 46;
constexpr int kMostOddCharacters = 3;

std::string PortName(std::uint16_t basePort) {
  switch (basePort) {
    case 0x1F0:
      return " Primary";
    case 0x170:
      return " Secondary";
    case 0x1E8:
      return " Tertiary";
    case 0x168:
      return " Quaderiary";
    default:
      return "";
  }
}

std::string DeviceName(int device) { return device == 0 ? " Master" : device == 1 ? " Slave" : ""; }

// Status reads with no pause until BSY clears; 65536 busy reads in a row
// fail. The error bit is not looked at.
void WaitAtapiNotBusy(bool& failed, std::uint16_t basePort) {
  // A wait entered with the flag already set returns without touching the port, so the caller
  // clears the flag before each wait that is to run afresh.
  if (failed) return;
  const PortPoll poll =
      PortInByteWhile(basePort + ata::kStatus, ata::kBusy, ata::kBusy, kMostBusyReads, 0);
  // The poll ends either on a value with BSY clear or at the read limit, so the last value alone
  // tells a ready device from a timeout.
  failed = (poll.value & ata::kBusy) != 0;
}

bool LooksLikeText(const std::string& modelBytes) {
  // An empty model also fails here, which keeps modelBytes[0] from being looked at when no model
  // word was collected.
  if (modelBytes.empty() || static_cast<unsigned char>(modelBytes[0]) == 0x7F) return false;
  int odd = 0;
  for (char c : modelBytes) {
    unsigned char code = static_cast<unsigned char>(c);
    // Codes 0x1F to 0x7B count as text. Three bytes outside that range are tolerated and a fourth
    // rejects the model.
    if (code < 0x1F || code > 0x7B) ++odd;
  }
  return odd <= kMostOddCharacters;
}

void ReportDevice(std::uint16_t basePort, int device) {
  std::string first = SqueezeBlanks(" " + IdentifyText(27, 46) + ", Port:");
  first += PortName(basePort) + DeviceName(device);
  first += ", Firmware: " + IdentifyText(23, 26) + ",";
  std::string second = " Other: " + IdentifyText(10, 19);
  // When both parts together exceed the line width, the first goes out alone and the second
  // follows on a line of its own, indented by one more blank.
  if (first.size() + second.size() > kReportLineWidth) {
    AddLine(first);
    first = " ";
  }
  AddLine(first + second);
}

}  // namespace

void ReportAtapiDevice(std::uint16_t basePort, int device) {
  // Set only so that the loop is entered. After nine failed attempts the function returns without
  // adding a line.
  bool failed = true;
  for (int attempt = 1; failed && attempt <= kAttempts; ++attempt) {
    failed = false;
    WaitAtapiNotBusy(failed, basePort);
    std::uint8_t driveHead = PortInByte(basePort + ata::kDriveHead);
    Pause(kPortPause);
    // Only the select bit changes, the other bits go back as they were read. A device other than 0
    // or 1 leaves the current selection in place.
    if (device == 0) driveHead &= static_cast<std::uint8_t>(~ata::kSelectSlave);
    if (device == 1) driveHead |= ata::kSelectSlave;
    failed = false;
    WaitAtapiNotBusy(failed, basePort);
    PortOutByte(basePort + ata::kDriveHead, driveHead);
    Pause(kPortPause);
    failed = false;
    WaitAtapiNotBusy(failed, basePort);
    PortOutByte(basePort + ata::kCommand, ata::kDeviceReset);
    Pause(kPortPause);
    failed = false;
    WaitAtapiNotBusy(failed, basePort);
    // Only the wait after the reset decides here, because the flag was cleared before it. A device
    // still busy costs one attempt and the whole sequence starts again.
    if (failed) continue;
    PortOutByte(basePort + ata::kCommand, ata::kIdentifyPacketDevice);
    Pause(kPortPause);

    int count = 0;
    std::string modelBytes;
    bool requesting = true;
    while (!failed && requesting && count < kMostWords) {
      WaitAtapiNotBusy(failed, basePort);
      std::uint8_t status = PortInByte(basePort + ata::kStatus);
      Pause(kPortPause);
      // A cleared data request bit ends the transfer normally, without marking the attempt as
      // failed.
      if (!(status & ata::kDataRequest)) {
        requesting = false;
      } else if (!failed) {
        WaitAtapiNotBusy(failed, basePort);
        std::uint16_t word = PortInWord(basePort + ata::kData);
        Pause(kPortPause);
        State().IdentifyBuffer[count] = word;
        if (count >= 27 && count <= 46 && !failed) {
          // ATA strings carry the earlier character in the high byte of each word, so that byte is
          // appended first.
          modelBytes += static_cast<char>(word >> 8);
          modelBytes += static_cast<char>(word & 0xFF);
        }
        ++count;
      }
    }
    // The word count replaces the flag: a timeout after 46 or more words still counts as success,
    // while 45 words cause another attempt.
    failed = count < kLeastWords;
    if (failed) continue;
    // A complete answer with an unreadable model is final: no retry, no line, and AtapiFound stays
    // as it was.
    if (!LooksLikeText(modelBytes)) return;
    State().AtapiFound = true;
    ReportDevice(basePort, device);
    return;
  }
}

}  // namespace hminfo
