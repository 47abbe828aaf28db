// The ways a command ends early: bad input from the user or a failed read or write (exit status
// 2), a failed derivative check (1), and a procedure's status 4 under --stop-on-error (3). Each
// carries the one line that goes to standard error.
#ifndef SU55_TOOLS_ERRORS_H
#define SU55_TOOLS_ERRORS_H

#include <stdexcept>
#include <string>

namespace su55::tool {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitCheckFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitStatusError = 3;

// `text` with every control character written as an escape, so that a message quoting a user's
// text stays on one line.
std::string one_line(const std::string& text);

class InputError : public std::runtime_error {
 public:
  explicit InputError(const std::string& message) : std::runtime_error(one_line(message)) {}
};

// A procedure set status 4 and the command was told to stop there (--stop-on-error). Thrown once
// every output is complete.
class StatusStop : public std::runtime_error {
 public:
  explicit StatusStop(const std::string& message) : std::runtime_error(one_line(message)) {}
};

// The system's reason for the last failed call (errno), e.g. "No space left on device".
std::string system_reason(int error_number);

}  // namespace su55::tool

#endif  // SU55_TOOLS_ERRORS_H
