#pragma once

#include <string>
#include <vector>

namespace su55::testing {

// What a journalling print handler records of the ramp error of stage 3 (Pstart 1, Pend 2,
// Pbound 0.5): eight lines, then the end code -1.
inline const std::vector<std::string> kRampErrorJournal = {
    "line:ERROR: Pressure specifications for stage     3",
    "line:are incorrect. The feed/product pressure is",
    "line:less than the ramp start pressure.",
    "line:  Pstart:   1.0000",
    "line:  Pend:     2.0000",
    "line:  Pbound:   0.5000",
    "line:",
    "line:Run terminated.",
    "end:-1",
};

}  // namespace su55::testing
