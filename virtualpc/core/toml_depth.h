// A bound on how deep a machine profile's keys and values nest, checked on
// the text before the TOML reader sees it: the reader descends once per part
// of a dotted key or header and once per nested array or inline table, so a
// megabyte of "a.a.a..." would exhaust the stack.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vpc {

// Parts of one dotted key or table header ("a.b.c" has three), and arrays and
// inline tables open at once, that a profile may use. The shipped profiles
// use at most four of either.
inline constexpr std::size_t kMaxKeyParts = 64;
inline constexpr std::size_t kMaxNesting = 64;

struct DepthExcess {
  std::size_t line;     // 1-based
  std::string message;  // what is too deep, with the bound
};

// The first place where `text` passes either bound, else nothing. Strings
// and comments are skipped as TOML reads them.
std::optional<DepthExcess> FindExcessDepth(std::string_view text);

}  // namespace vpc
