// The work of the profile fuzz target, shared with the test that replays the
// inputs kept for it: a machine profile folder written from one input and
// assembled into a machine, which either works or is refused with a
// ProfileError that names the profile file.
//
// Input: the text of machine.toml, then data files, each after a line
// "#@file NAME" (NAME relative to the profile folder, up to three levels),
// and empty folders after "#@folder NAME"; a part ends before the line feed
// that precedes the next marker. To TOML the marker lines are comments. Names are made tame
// (letters, digits, "_", "-", "."; no "..") so that nothing is written outside the folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "virtualpc/core/machine.h"

namespace hmpc_fuzz {

// A relative name that stays inside the folder.
inline std::filesystem::path TameName(std::string_view name) {
  std::filesystem::path tame;
  std::string part;
  int levels = 0;
  auto flush = [&] {
    if (!part.empty() && part != "." && part != ".." && levels < 3) {
      tame /= part.substr(0, 32);
      ++levels;
    }
    part.clear();
  };
  for (char c : name.substr(0, 128)) {
    if (c == '/') {
      flush();
      continue;
    }
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '-' || c == '.';
    part.push_back(plain ? c : '_');
  }
  flush();
  return tame;
}

// Writes the profile of `input` into `folder` (emptied first).
inline void WriteProfile(const std::filesystem::path& folder, std::string_view input) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder);
  std::filesystem::path target = "machine.toml";
  bool targetIsFolder = false;
  std::string body;
  auto finish = [&] {
    if (target.empty()) return;
    const std::filesystem::path path = folder / target;
    std::filesystem::create_directories(targetIsFolder ? path : path.parent_path(), ignored);
    if (!targetIsFolder)
      std::ofstream(path, std::ios::binary)
          .write(body.data(), static_cast<std::streamsize>(body.size()));
  };
  for (std::size_t at = 0; at < input.size();) {
    const std::size_t end = input.find('\n', at);
    std::string_view line = input.substr(at, end == std::string_view::npos ? end : end + 1 - at);
    at = end == std::string_view::npos ? input.size() : end + 1;
    const bool isFile = line.starts_with("#@file "), isFolder = line.starts_with("#@folder ");
    if (!isFile && !isFolder) {
      body.append(line);
      continue;
    }
    if (!body.empty()) body.pop_back();  // the line feed before a marker is the marker's
    finish();
    body.clear();
    line.remove_prefix(isFile ? 7 : 9);
    if (line.ends_with('\n')) line.remove_suffix(1);
    target = TameName(line);
    targetIsFolder = isFolder;
  }
  finish();
}

// The longest line of the input: what a name in it can be at most.
inline std::size_t LongestLine(const std::uint8_t* data, std::size_t size) {
  std::size_t longest = 0, current = 0;
  for (std::size_t i = 0; i < size; ++i) {
    current = data[i] == '\n' ? 0 : current + 1;
    if (current > longest) longest = current;
  }
  return longest;
}

// False when the machine was neither assembled nor refused as a profile
// error should be: file first, bounded.
inline bool ProfileOnce(const std::filesystem::path& folder, const std::uint8_t* data,
                        std::size_t size) {
  WriteProfile(folder, std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    vpc::Machine::FromFolder(folder);
  } catch (const vpc::ProfileError& error) {
    const std::string message = error.what();
    const std::string file = (folder / "machine.toml").string();
    // A message names the files of the profile whole, however long, but
    // quotes no more than that: never a data file's bytes.
    if (message.compare(0, file.size(), file) == 0 &&
        message.size() < 4096 + 2 * LongestLine(data, size))
      return true;
    std::fprintf(stderr, "profile error without the file first: %s\n", error.what());
    return false;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "profile not refused as a profile error: %s\n", error.what());
    return false;
  }
  return true;
}

}  // namespace hmpc_fuzz
