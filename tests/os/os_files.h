// Operating system files of our own making for the Windows probe: version
// resources in the 16-bit and 32-bit VS_VERSIONINFO layouts inside small
// executable images, start-up settings, boot menus and command interpreters,
// and a reader that walks a version resource's block structure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace os_files {

// A VS_VERSIONINFO resource whose string table holds, among others,
// "ProductVersion" = `version` ("4.10.2222", "5.00.2195.6611").
std::string VersionResource16(const std::string& version);
std::string VersionResource32(const std::string& version);

// WINVER.EXE images: an MZ header and stub, a new-style header and, past the
// first 250 bytes, the version resource.
std::string Winver16(const std::string& version);
std::string Winver32(const std::string& version);

// The value of string `key` in the version resource that starts at the
// first "VS_VERSION_INFO" of `image`, found by walking the blocks and
// checking their lengths; nothing when the structure does not hold.
std::optional<std::string> ResourceString16(const std::string& image, const std::string& key);
std::optional<std::string> ResourceString32(const std::string& image, const std::string& key);

// A Windows 9x start-up settings file (MSDOS.SYS in its text form).
std::string Windows9xSettings(const std::string& windowsDir, const std::string& version);
// A binary DOS system file of `size` bytes (MSDOS.SYS of DOS itself).
std::string DosSystemFile(std::size_t size);
// A command interpreter image carrying `versionText` among its messages.
std::string CommandInterpreter(const std::string& versionText, std::size_t size = 4096);

}  // namespace os_files
