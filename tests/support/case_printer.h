// gtest shows a parameter it cannot print as its raw bytes ("24-byte object
// <5B-83 ...>"). A table case with a name prints as that name instead: a
// test file brings this in with `using testing_support::PrintTo;` in the
// namespace of its cases, where gtest's look-up finds it.
#pragma once

#include <ostream>

namespace testing_support {

template <class Case>
requires requires(std::ostream& os, const Case& c) { os << c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

}  // namespace testing_support
