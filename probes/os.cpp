#include "probes/os.h"

#include <cstdint>
#include <string>

#include "platform/dos.h"
#include "report/files.h"
#include "report/lines.h"

namespace hminfo {
namespace {

constexpr std::size_t kMaxWindowsDir = 50;
// MSDOS.SYS below this size is the text settings file of Windows 9x; larger,
// it is the DOS system file itself.
constexpr std::uint32_t kSettingsFileLimit = 5000;
// "uctVer" in 16-bit little-endian characters, without the last letter's NUL.
const std::string kWideVersionKey("u\0c\0t\0V\0e\0r", 11);
constexpr char kEndOfText = 0x1A;

void SetWindowsDir(std::string& windowsDir, const std::string& value) {
  windowsDir = value.substr(0, kMaxWindowsDir);
}

std::string TrimBlanks(std::string text) {
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Pascal's Copy: `count` characters from the 1-based `position`, fewer at the
// end of the text.
std::string Copy(const std::string& text, std::size_t position, std::size_t count) {
  if (position < 1 || position > text.size()) return "";
  return text.substr(position - 1, count);
}

// A version cut from a text: 8 characters from `position`; unless the fifth
// is ".", the eighth goes.
std::string EightCharacterVersion(const std::string& text, std::size_t position) {
  std::string version = Copy(text, position, 8);
  if (version.size() == 8 && version[4] != '.') version.erase(7, 1);
  return version;
}

// Reads a text file line by line, upper-cased, until `take` returns false or
// the file ends; a read error ends the program through the exit screen.
template <class Take>
void ReadUpperLines(const char* path, Take take) {
  OpenForRead(path);
  std::string line;
  for (;;) {
    ReadResult result = ReadInFileLine(line);
    if (result == ReadResult::kError) ExitScreen(1);
    if (result == ReadResult::kEnd) break;
    UpperText(line);
    if (!take(line)) break;
  }
  CloseInFile();
}

// Windows 9x: the last "WinDir=" line of the text settings file.
void DirectoryFromSettingsFile(std::string& windowsDir) {
  ReadUpperLines("C:\\MSDOS.SYS", [&windowsDir](std::string& line) {
    if (line.find("WINDIR") == std::string::npos) return true;
    if (std::size_t equals = line.find('='); equals != std::string::npos) line.erase(0, equals + 1);
    SetWindowsDir(windowsDir, TrimBlanks(line));
    return true;
  });
}

// DOS with its binary system file: the version text after the first "Ve" of
// the command interpreter.
void VersionFromCommandInterpreter(std::string& windowsDir, std::string& windowsVersion) {
  std::uint32_t size = 0;
  FileExists("C:\\COMMAND.COM", &size);
  DosFile* file = DosOpen("C:\\COMMAND.COM", DosOpenMode::kReadText);
  if (file == nullptr) {
    SetWindowsDir(windowsDir, "5");
    return;
  }
  // Past the end of a text file every character reads as 0x1A.
  auto readCharacter = [file] {
    int byte = DosReadByte(file);
    return byte < 0 ? kEndOfText : static_cast<char>(byte);
  };
  // At least one character is read, even from an empty file.
  bool found = false;
  std::uint32_t count = 0;
  do {
    char c = readCharacter();
    ++count;
    if (c == 'V' && readCharacter() == 'e') found = true;
  } while (!found && count < size);
  if (found) {
    std::string line;
    DosReadLine(file, line, kMaxText);
    windowsVersion = EightCharacterVersion(line, 7);
  }
  DosClose(file);
}

// Windows NT: the first boot menu line naming a disk and a quoted title.
void DirectoryFromBootMenu(std::string& windowsDir, std::string& windowsVersion) {
  ReadUpperLines("C:\\BOOT.INI", [&windowsDir, &windowsVersion](std::string& line) {
    std::size_t rdisk = line.find("RDISK");
    if (rdisk == std::string::npos || line.find('"') == std::string::npos) return true;
    // In rdisk(n)partition(m) the digit m lies 18 characters after the "R";
    // raised by 18 it becomes the drive letter: partition 1 is C:, 2 is D:.
    // A line that ends before it names no partition: the boot drive C:.
    std::size_t digit = rdisk + 18;
    char letter = digit < line.size() ? static_cast<char>(line[digit] + 18) : 'C';
    std::string dir = std::string(1, letter) + ":";
    std::size_t backslash = line.find('\\');
    line.erase(0, backslash == std::string::npos ? line.size() : backslash);
    if (std::size_t equals = line.find('='); equals != std::string::npos)
      dir += line.substr(0, equals);
    SetWindowsDir(windowsDir, dir);
    // The title's text after "VERSION ", or after the first 7 characters.
    std::size_t vers = line.find("VERS");
    std::size_t drop = (vers == std::string::npos ? 0 : vers + 1) + 7;
    line.erase(0, drop < line.size() ? drop : line.size());
    std::size_t quote = line.find('"');
    windowsVersion = quote == std::string::npos ? "" : line.substr(0, quote);
    return false;
  });
}

}  // namespace

void RemoveNulsOnePass(std::string& text) {
  std::size_t length = text.size();
  for (std::size_t position = 0; position < length && position < text.size(); ++position)
    if (text[position] == '\0') text.erase(position, 1);
}

std::string VersionFromResource(std::string window) {
  RemoveNulsOnePass(window);
  std::string version = Copy(window, 12, 9);
  while (!version.empty() && (version.back() < '(' || version.back() > '9')) version.pop_back();
  return version;
}

void ReportWindows() {
  std::string windowsDir;
  std::string windowsVersion;
  std::string searchWindow;

  std::uint32_t size = 0;
  if (FileExists("C:\\MSDOS.SYS", &size)) {
    if (size < kSettingsFileLimit) {
      DirectoryFromSettingsFile(windowsDir);
    } else {
      SetWindowsDir(windowsDir, "C:\\Windows");
      VersionFromCommandInterpreter(windowsDir, windowsVersion);
    }
  } else {
    SetWindowsDir(windowsDir, "5");
  }

  if (FileExists("C:\\BOOT.INI")) DirectoryFromBootMenu(windowsDir, windowsVersion);

  bool found = false;
  if (FindTextInFile(windowsDir + "\\WINVER.EXE", "uctVer", searchWindow)) found = true;
  if (FindTextInFile(windowsDir + "\\SYSTEM32\\WINVER.EXE", kWideVersionKey, searchWindow))
    found = true;

  if (found) {
    windowsVersion = VersionFromResource(searchWindow);
  } else if (FindTextInFile("C:\\COMMAND.COM", "Ver", searchWindow)) {
    SetWindowsDir(windowsDir, "C:");
    windowsVersion = EightCharacterVersion(searchWindow, 10);
    if (windowsVersion.find("Vol") != std::string::npos) windowsVersion = "?";
  }

  if (windowsDir.empty()) windowsDir = "5";
  SetWindowsDir(windowsDir, windowsDir + "\\");
  if (windowsDir == "5\\") windowsDir = "Not found";

  AddLine("Windows Directory: " + windowsDir);
  AddLine("Windows Version: " + windowsVersion);
}

}  // namespace hminfo
