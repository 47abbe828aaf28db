// The two ways a command ends early: bad input from the user (exit status 2) and a failed check
// (exit status 1). Each carries the one line that goes to standard error.
#ifndef SU55_TOOLS_ERRORS_H
#define SU55_TOOLS_ERRORS_H

#include <stdexcept>
#include <string>

namespace su55::tool {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitCheckFailed = 1;
inline constexpr int kExitUsage = 2;

class InputError : public std::runtime_error {
 public:
  explicit InputError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace su55::tool

#endif  // SU55_TOOLS_ERRORS_H
