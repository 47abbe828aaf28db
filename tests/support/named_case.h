// Rows of parameterised test tables that carry their own name.
//
// Such a table instantiates its suite with `CaseName{}`, so each test is named after its row,
// and says `using su55::testing::PrintTo;` in the namespace of its row type, so GoogleTest
// prints a row as its name. Without that, the listing (and every ctest name made from it)
// shows the row's bytes, pointers included, which differ from one build to the next.
#ifndef SU55_TESTS_NAMED_CASE_H
#define SU55_TESTS_NAMED_CASE_H

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace su55::testing {

template <typename Case>
concept NamedCase = requires(const Case& c) {
  std::string(c.name);
};

struct CaseName {
  template <NamedCase Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.name);
  }
};

template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

}  // namespace su55::testing

#endif  // SU55_TESTS_NAMED_CASE_H
