// The report line store and the small text helpers of the section builders.
#include "report/lines.h"

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/interrupts.h"
#include "platform/ports.h"
#include "platform/processor.h"

namespace hminfo {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::size_t kFindWindow = 250;

constexpr const char* kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};

// Two digits with a leading character below 10 (blank for the hour, "0" for
// minutes and seconds).
std::string TwoDigits(int value, char lead) {
  std::string text = IntToText(value);
  if (text.size() < 2) text.insert(text.begin(), lead);
  return text;
}

}  // namespace

void CutText(std::string& text) {
  if (text.size() > kMaxText) text.resize(kMaxText);
}

void AddLine(const std::string& text) {
  // The section separator is stored but not echoed, so the echo window shows
  // findings only.
  if (text != " ") ConsoleWriteLine(text);
  // The table is full: the line was shown, it is just not kept.
  if (State().LineCount >= kMaxReportLines) return;
  ++State().LineCount;
  State().ReportLines[State().LineCount] = text.substr(0, kReportLineWidth);
}

std::uint8_t ReadCmos(std::uint8_t reg) {
  // Interrupts stay off from the index write to the data read, so no handler
  // can move the CMOS index in between.
  DisableInterrupts();
  PortOutByte(0x70, reg);
  // Give the CMOS a few instruction times to latch the index.
  volatile int settle = 0;
  for (int count = 1; count <= 10; ++count) settle = count;
  (void)settle;
  std::uint8_t value = PortInByte(0x71);
  EnableInterrupts();
  return value;
}

std::string IntToText(std::int32_t value) { return std::to_string(value); }

std::string HexText(std::uint16_t value, std::uint8_t digits) {
  std::string text;
  for (int position = digits - 1; position >= 0; --position) {
    int shift = position * 4;
    text += shift < 16 ? kHexDigits[(value >> shift) & 0xF] : '0';
  }
  CutText(text);
  return text;
}

std::string LongHexText(std::uint32_t value, std::uint8_t digits) {
  std::string text(8, '0');
  for (int position = 7; position >= 0; --position, value >>= 4)
    text[position] = kHexDigits[value & 0xF];
  if (digits < 8) text.erase(0, 8 - digits);
  return text;
}

void UpperText(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

std::string DateText() {
  DosDate date = DosGetDate();
  std::string text;
  if (date.dayOfWeek >= 0 && date.dayOfWeek <= 6) text += kDayNames[date.dayOfWeek];
  text += ", " + IntToText(date.day) + " ";
  if (date.month >= 1 && date.month <= 12) text += kMonthNames[date.month - 1];
  text += " " + IntToText(date.year);
  return text;
}

std::string TimeText() {
  DosTime time = DosGetTime();
  return TwoDigits(time.hour, ' ') + ":" + TwoDigits(time.minute, '0') + ":" +
         TwoDigits(time.second, '0');
}

bool FindTextInFile(const std::string& fileName, const std::string& key, std::string& window) {
  DosSearch entry;
  if (DosFindFirst(fileName, kAttrAnyFile, entry) != kDosOk) return false;
  std::uint32_t size = entry.size;
  DosFile* file = DosOpen(fileName, DosOpenMode::kReadBinary);
  if (file == nullptr) return false;

  // A window of the last 250 bytes slides over the file until it holds the
  // key; then it is cut to start at the key and filled up from what follows.
  std::string text;
  std::uint32_t count = 0;
  for (;;) {
    int byte = DosReadByte(file);
    if (byte < 0) break;
    ++count;
    if (text.size() >= kFindWindow) text.erase(0, 1);
    text += static_cast<char>(byte);
    if (std::size_t at = text.find(key); at != std::string::npos) {
      text.erase(0, at);
      while (count < size && text.size() < kFindWindow) {
        byte = DosReadByte(file);
        if (byte < 0) break;
        ++count;
        text += static_cast<char>(byte);
      }
      DosClose(file);
      window = text;
      return true;
    }
    if (count >= size) break;
  }
  DosClose(file);
  return false;
}

void HideCursor() {
  Registers regs;
  regs.SetAh(0x01);
  regs.SetCh(0x20);
  Interrupt(0x10, regs);
}

}  // namespace hminfo
