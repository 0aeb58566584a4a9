/*
 * Builds operating system files as byte strings and reads version resources back. Small helpers
 * append little-endian words, Block16 and Block32 nest them into length-prefixed blocks from the
 * innermost outward, and the Winver functions place the finished resource behind an executable
 * header. The reader goes the other way: it finds the root block by its name and descends,
 * checking each length against the enclosing block. The builders use no clock or random source, so
 * equal arguments give equal bytes, which the tests rely on when they compare shipped files with
 * this output.
 */
#include "tests/os/os_files.h"

#include <vector>

namespace os_files {
namespace {

using namespace std::string_literals;

// Overwrites two bytes in place, low byte first; `at + 1` must already lie inside the string,
// which does not grow here.
void PutWord(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

void AppendWord(std::string& bytes, std::uint16_t value) {
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>(value >> 8);
}

// The low word goes first, which makes the whole double word little-endian.
void AppendDword(std::string& bytes, std::uint32_t value) {
  AppendWord(bytes, static_cast<std::uint16_t>(value));
  AppendWord(bytes, static_cast<std::uint16_t>(value >> 16));
}

// Pads relative to the start of this string. A block built on its own therefore stays aligned
// inside its parent only if it is placed at a multiple of 4, and the block builders align before
// adding a child for that reason.
void Align4(std::string& bytes) {
  while (bytes.size() % 4 != 0) bytes += '\0';
}

// Puts a zero high byte after each character, which is right for ASCII text only. No terminator is
// added; callers append their own.
std::string Wide(const std::string& text) {
  std::string wide;
  for (char c : text) {
    wide += c;
    wide += '\0';
  }
  return wide;
}

// Going through uint8_t keeps bytes from 0x80 up from being sign-extended into the high half. The
// caller must have checked that `at + 1` is in range.
std::uint16_t ReadWord(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

// The four numbers of a dotted version, missing ones 0.
std::vector<std::uint16_t> VersionNumbers(const std::string& version) {
  // "4.10.2222" becomes 4, 10, 2222, 0, and "5.00.2195.6611" becomes 5, 0, 2195, 6611.
  std::vector<std::uint16_t> numbers(4, 0);
  std::size_t part = 0;
  for (char c : version) {
    if (c == '.') {
      // A fifth part would index past the four numbers, so the fourth dot ends the parse.
      if (++part == 4) break;
    } else if (c >= '0' && c <= '9') {
      numbers[part] = static_cast<std::uint16_t>(numbers[part] * 10 + (c - '0'));
    }
  }
  return numbers;
}

// The result is 13 double words, 52 bytes, so the value is a multiple of 4 long.
std::string FixedFileInfo(const std::string& version, std::uint32_t fileOs) {
  std::vector<std::uint16_t> n = VersionNumbers(version);
  std::string info;
  AppendDword(info, 0xFEEF04BD);             // signature
  AppendDword(info, 0x00010000);             // structure version 1.0
  for (int twice = 0; twice < 2; ++twice) {  // file version, then product version
    // The cast comes before the shift so that the arithmetic is unsigned 32-bit. Version 4.10.2222
    // gives 0x0004000A here and 0x08AE0000 for the second half.
    AppendDword(info, static_cast<std::uint32_t>(n[0]) << 16 | n[1]);
    AppendDword(info, static_cast<std::uint32_t>(n[2]) << 16 | n[3]);
  }
  AppendDword(info, 0x3F);    // flags mask
  AppendDword(info, 0);       // flags
  AppendDword(info, fileOs);  // VOS_DOS_WINDOWS16 or VOS_NT_WINDOWS32
  AppendDword(info, 1);       // VFT_APP
  AppendDword(info, 0);       // subtype
  AppendDword(info, 0);       // date
  AppendDword(info, 0);
  return info;
}

// 16-bit block: cbBlock, cbValue, the key in bytes with its NUL, padding to
// a double word, the value, padding, the children.
std::string Block16(const std::string& key, const std::string& value,
                    const std::vector<std::string>& children = {}) {
  // The two length words are reserved now and filled in last, because the block's size is known
  // only once its children are in it.
  std::string block(4, '\0');
  block += key;
  block += '\0';
  Align4(block);
  block += value;
  for (const std::string& child : children) {
    // Padding goes in front of a child and not behind the last one, so the stored length ends
    // exactly where the last child ends.
    Align4(block);
    block += child;
  }
  PutWord(block, 0, static_cast<std::uint16_t>(block.size()));
  // A string's value includes its NUL: "ProductVersion" with "4.10.2222" takes 20 bytes up to the
  // value and 10 for it, so the words hold 30 and 10.
  PutWord(block, 2, static_cast<std::uint16_t>(value.size()));
  return block;
}

// 32-bit block: wLength, wValueLength (characters for text), wType, the key
// in 16-bit characters with its NUL, padding, the value, padding, children.
std::string Block32(const std::string& key, const std::string& value, bool text,
                    const std::vector<std::string>& children = {}) {
  std::string block(6, '\0');
  block += Wide(key);
  AppendWord(block, 0);
  Align4(block);
  block += value;
  for (const std::string& child : children) {
    Align4(block);
    block += child;
  }
  PutWord(block, 0, static_cast<std::uint16_t>(block.size()));
  // Text is counted in 16-bit characters and binary data in bytes. "4.10.2222" with its NUL takes
  // 20 bytes and is stored as 10, while the fixed file information is stored as 52.
  PutWord(block, 2, static_cast<std::uint16_t>(text ? value.size() / 2 : value.size()));
  PutWord(block, 4, text ? 1 : 0);
  return block;
}

struct StringEntry {
  const char* key;
  std::string value;
};

std::vector<StringEntry> Strings(const std::string& version) {
  return {{"CompanyName", "HM Test Systems"}, {"FileDescription", "Windows version reporter"},
          {"FileVersion", version},           {"InternalName", "WINVER"},
          {"OriginalFilename", "WINVER.EXE"}, {"ProductName", "Windows"},
          {"ProductVersion", version}};
}

// An executable's start: MZ header, stub and a new-style header signature.
std::string ExecutableStart(const char* signature) {
  std::string image(0x40, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  PutWord(image, 0x02, 0x90);    // bytes on the last page
  PutWord(image, 0x04, 3);       // pages
  PutWord(image, 0x08, 4);       // header paragraphs
  PutWord(image, 0x18, 0x40);    // relocation table offset: a new-style image
  PutWord(image, 0x3C, 0x0080);  // offset of the new header
  // The bytes contain a zero, so without the s suffix the literal would be cut short there.
  image += "\x0E\x1F\xBA\x0E\x00\xB4\x09\xCD\x21\xB8\x01\x4C\xCD\x21"s;
  image += "This program requires Microsoft Windows.\r\n$";
  // Header, stub and message take 121 bytes, so this pads up to the offset 0x80 written at 0x3C,
  // where the signature must start.
  image.resize(0x80, '\0');
  image += signature;
  // What a caller appends starts at 0x400, a multiple of 4, so padding counted from the resource
  // and from the image agree.
  image.resize(0x400, '\0');
  return image;
}

// Walks one block and its children for `key`; false when a length does not
// fit its parent.
template <bool kWide>
bool FindInBlock(const std::string& image, std::size_t start, std::size_t limit,
                 const std::string& key, std::optional<std::string>& value) {
  constexpr std::size_t kHeader = kWide ? 6 : 4;
  if (start + kHeader > limit) return false;
  std::size_t length = ReadWord(image, start);
  std::size_t valueLength = ReadWord(image, start + 2);
  std::size_t end = start + length;
  // Refusing lengths below the header size also guarantees that the child loop below moves
  // forward; a zero length would keep it in place forever.
  if (length < kHeader || end > limit) return false;
  std::string name;
  std::size_t at = start + kHeader;
  for (;;) {
    if (at + (kWide ? 2 : 1) > end) return false;
    char c = image[at];
    at += kWide ? 2 : 1;
    // `at` has already moved on, so image[at - 1] is the high byte of a wide character; both bytes
    // must be zero to end the name.
    if (c == '\0' && (!kWide || image[at - 1] == '\0')) break;
    name += c;
  }
  // Rounds up to a multiple of 4 counted from the start of the image: 19 becomes 20, and 20 stays.
  at = (at + 3) & ~std::size_t{3};
  bool text = kWide ? ReadWord(image, start + 4) == 1 : true;
  std::size_t valueBytes = kWide && text ? valueLength * 2 : valueLength;
  if (at + valueBytes > end) return false;
  // The walk goes on after a match, so the remaining blocks are still checked and a later block
  // with the same key replaces the value.
  if (name == key && valueBytes > 0) {
    std::string raw = image.substr(at, valueBytes);
    std::string decoded;
    for (std::size_t i = 0; i < raw.size(); i += kWide ? 2 : 1)
      if (raw[i] != '\0') decoded += raw[i];
    value = decoded;
  }
  at += valueBytes;
  while (true) {
    at = (at + 3) & ~std::size_t{3};
    // Rounding up may step past the end after the last child, hence >= and not ==.
    if (at >= end) return true;
    if (!FindInBlock<kWide>(image, at, end, key, value)) return false;
    // The recursive call has just checked this length, so the step stays within the block.
    at += ReadWord(image, at);
  }
}

template <bool kWide>
std::optional<std::string> ResourceString(const std::string& image, const std::string& key) {
  std::string root = kWide ? Wide("VS_VERSION_INFO") : std::string("VS_VERSION_INFO");
  std::size_t at = image.find(root);
  constexpr std::size_t kHeader = kWide ? 6 : 4;
  // The name stands behind the block's header, so a match too near the start has no room for one.
  if (at == std::string::npos || at < kHeader) return std::nullopt;
  std::optional<std::string> value;
  // A structure that fails anywhere gives nothing, even if the key had been found before the
  // failure.
  if (!FindInBlock<kWide>(image, at - kHeader, image.size(), key, value)) return std::nullopt;
  return value;
}

}  // namespace

std::string VersionResource16(const std::string& version) {
  std::vector<std::string> strings;
  for (const StringEntry& entry : Strings(version))
    strings.push_back(Block16(entry.key, entry.value + '\0'));
  std::string translation;
  AppendWord(translation, 0x0409);  // U.S. English
  AppendWord(translation, 0x04E4);  // Windows Latin 1
  // The table's key 040904E4 is written from the same two words as the translation, 0x0409 and
  // 0x04E4; change them together.
  return Block16("VS_VERSION_INFO", FixedFileInfo(version, 0x00000001),
                 {Block16("StringFileInfo", "", {Block16("040904E4", "", strings)}),
                  Block16("VarFileInfo", "", {Block16("Translation", translation)})});
}

std::string VersionResource32(const std::string& version) {
  std::vector<std::string> strings;
  for (const StringEntry& entry : Strings(version))
    strings.push_back(Block32(entry.key, Wide(entry.value) + std::string(2, '\0'), true));
  std::string translation;
  AppendWord(translation, 0x0409);
  AppendWord(translation, 0x04B0);  // Unicode
  return Block32("VS_VERSION_INFO", FixedFileInfo(version, 0x00040004), false,
                 {Block32("StringFileInfo", "", true, {Block32("040904B0", "", true, strings)}),
                  Block32("VarFileInfo", "", true, {Block32("Translation", translation, false)})});
}

std::string Winver16(const std::string& version) {
  std::string image = ExecutableStart("NE");
  image += VersionResource16(version);
  // Rounds up to whole 512-byte units: 1500 bytes would become 1536.
  image.resize((image.size() + 511) / 512 * 512, '\0');
  return image;
}

std::string Winver32(const std::string& version) {
  std::string image = ExecutableStart("PE");  // followed by two NULs
  image += VersionResource32(version);
  image.resize((image.size() + 511) / 512 * 512, '\0');
  return image;
}

std::optional<std::string> ResourceString16(const std::string& image, const std::string& key) {
  return ResourceString<false>(image, key);
}

std::optional<std::string> ResourceString32(const std::string& image, const std::string& key) {
  return ResourceString<true>(image, key);
}

std::string Windows9xSettings(const std::string& windowsDir, const std::string& version) {
  // The filler lines added below are 71 bytes each, so the text ends up between 1100 and 1170
  // bytes unless the arguments alone make it longer.
  std::string text =
      "[Paths]\r\n"
      "WinDir=" +
      windowsDir +
      "\r\n"
      "WinBootDir=" +
      windowsDir +
      "\r\n"
      "HostWinBootDrv=C\r\n"
      "\r\n"
      "[Options]\r\n"
      "BootMulti=1\r\n"
      "BootGUI=1\r\n"
      "DoubleBuffer=1\r\n"
      "AutoScan=1\r\n"
      "WinVer=" +
      version + "\r\n;\r\n;The lines below keep this file longer than 1024 bytes.\r\n";
  while (text.size() < 1100) text += ";" + std::string(68, 'x') + "\r\n";
  return text;
}

std::string DosSystemFile(std::size_t size) {
  std::string image;
  image.reserve(size);
  std::uint32_t state = 0x12345678;
  while (image.size() < size) {
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same everywhere. Another seed
    // or constant would change the bytes that the shipped files are compared with.
    state = state * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the lowest bits of such a generator repeat after very short
    // periods.
    char c = static_cast<char>(state >> 16);
    // Keep the letters the probe looks for out of the binary noise.
    if (c == 'V' || c == 'W') c = '\0';
    image += c;
  }
  return image;
}

std::string CommandInterpreter(const std::string& versionText, std::size_t size) {
  std::string image = ExecutableStart("");
  // Drops only zero fill, so that the messages start at 0x200.
  image.resize(0x200, '\0');
  image += "Bad command or file name\r\n$Invalid drive specification\r\n$"s;
  image += "Current date is \0Enter new date (mm-dd-yy): \0"s;
  image += versionText;
  image += "\r\n$Insufficient memory\r\n$"s;
  // A `size` smaller than the text would wrap the subtraction, so it yields no noise and the image
  // is longer than asked. Neither the other messages nor the noise holds a capital V, so the first
  // one comes from `versionText`.
  std::string noise = DosSystemFile(size > image.size() ? size - image.size() : 0);
  return image + noise;
}

}  // namespace os_files
