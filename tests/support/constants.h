// Values the tests feed the procedures again and again.
#ifndef SU55_TESTS_CONSTANTS_H
#define SU55_TESTS_CONSTANTS_H

#include <limits>

namespace su55::testing {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace su55::testing

#endif  // SU55_TESTS_CONSTANTS_H
