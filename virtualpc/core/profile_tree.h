// The values of a machine profile as the models read them: a tree of
// tables, arrays and scalars with the line each came from, built once from
// the TOML text (profile.cpp) or from the binary snapshot a run hands to the
// programs it starts (profile_snapshot.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vpc {

struct ProfileNode {
  // kOther: a TOML value no model reads (a date or a time); it is refused
  // by type wherever a key holds one.
  enum class Kind : std::uint8_t { kTable, kArray, kInteger, kFloat, kString, kBool, kOther };

  Kind kind = Kind::kTable;
  std::uint32_t line = 0;  // 1-based; 0 when unknown
  std::int64_t integer = 0;
  double number = 0;
  bool boolean = false;
  std::string text;
  // A table's keys, in the order the TOML reader keeps them, with their
  // values in `children`; an array's items are `children` alone.
  std::vector<std::string> keys;
  std::vector<ProfileNode> children;
  // Set when a model has read the key (Profile::CheckAllKeysUsed).
  mutable bool used = false;

  bool IsTable() const { return kind == Kind::kTable; }
  bool IsArray() const { return kind == Kind::kArray; }
  // The value of `key` in this table, else null.
  const ProfileNode* Find(std::string_view key) const {
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == key) return &children[i];
    return nullptr;
  }
};

}  // namespace vpc
