// Table cases with a name, as gtest shows them. gtest prints a parameter it
// cannot print as its raw bytes ("24-byte object <5B-83 ...>"); a case with
// a name prints as that name instead: a test file brings this in with
// `using testing_support::PrintTo;` in the namespace of its cases, where
// gtest's look-up finds it. CaseName names parameterised tests after it.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace testing_support {

template <class Case>
requires requires(std::ostream& os, const Case& c) { os << c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

}  // namespace testing_support
