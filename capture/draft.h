// A profile under construction: the data files and the sections of
// machine.toml, each with the comment that says where its values came from,
// and the notes on what could not be captured.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace capture {

struct TomlBlock {
  std::string comment;  // lines without "# "; empty lines allowed
  std::string body;     // "[section]\nkey = value\n..." or empty for a comment only
};

struct Draft {
  std::map<std::string, std::string> files;  // relative path -> bytes
  std::vector<TomlBlock> blocks;
  std::vector<std::string> missing;  // what could not be captured, for standard error
  std::vector<std::string> used;     // sources chosen among others, for standard error

  void Add(std::string comment, std::string body) {
    blocks.push_back({std::move(comment), std::move(body)});
  }
  void Used(std::string what) { used.push_back(std::move(what)); }
  // A source the host did not give: said on standard error and in the profile.
  void Missing(const std::string& what) {
    missing.push_back(what);
    blocks.push_back({"Not captured: " + what, ""});
  }
};

}  // namespace capture
