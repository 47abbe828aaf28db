#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "procedure_catalogue.h"
#include "support/argument_list.h"
#include "support/catalogue_terms.h"

namespace su55::testing {

// The ramp error the thread tests print: SU55IF_KRCALC for stage 3 with Pstart 1, Pend 2 and
// Pbound 0.5 (a rising ramp, the feed/product pressure below it), called with call type 0.
inline ArgumentList ramp_error_call() {
  constexpr const catalogue::ProcedureSpec& p = catalogue::row("SU55IF_KRCALC");
  ArgumentList args = lay_out(p).args;
  args.set_input(catalogue::input(p, "Pstart"), 1.0).set_input(catalogue::input(p, "Pend"), 2.0);
  args.set_input(catalogue::input(p, "Pbound"), 0.5).set_input(catalogue::input(p, "stage"), 3.0);
  args.call_type(0);
  return args;
}

// Its eight lines as the print handler receives them, and its code.
inline const std::vector<std::string> kRampErrorLines =
    message_lines(catalogue::kRampBelow, {"    3", "  1.0000", "  2.0000", "  0.5000"});
inline constexpr std::int32_t kRampErrorCode = catalogue::kRampBelow.code;

// What a journalling print handler records of a message: "line:" and each line, then "end:" and
// the code.
inline std::vector<std::string> journal_of(const std::vector<std::string>& lines,
                                           std::int32_t code) {
  std::vector<std::string> journal;
  for (const std::string& line : lines) journal.push_back("line:" + line);
  journal.push_back("end:" + std::to_string(code));
  return journal;
}

inline const std::vector<std::string> kRampErrorJournal =
    journal_of(kRampErrorLines, kRampErrorCode);

}  // namespace su55::testing
