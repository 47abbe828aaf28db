// Message texts must be the same, character for character, on every platform: the C runtime's
// own formatting on Windows rounds ties away from zero and differs from the library's reference
// in other details. These rows print through a procedure and compare the exact lines the host's
// print handler receives; exact ties (2.5, 0.03125) and over-wide values are the telling cases.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "interop_host.h"
#include "support/constants.h"

namespace su55::interop {
namespace {

using su55::testing::kInf;

// The pressure-ramp error message E1 or E2 with its formatted values.
Journal RampError(const std::string& stage, const std::string& side, const std::string& start,
                  const std::string& end, const std::string& bound) {
  return {Line("ERROR: Pressure specifications for stage " + stage),
          Line("are incorrect. The feed/product pressure is"),
          Line(side + " than the ramp start pressure."),
          Line("  Pstart: " + start),
          Line("  Pend:   " + end),
          Line("  Pbound: " + bound),
          Line(""),
          Line("Run terminated."),
          End(-1)};
}

ProcedureCase RampCase(const char* name, const char* procedure, std::vector<double> inputs,
                       Integer status, Journal events) {
  ProcedureCase c{.name = name, .procedure = procedure};
  for (double v : inputs) c.inputs.push_back({v});
  c.outputs = {1};
  c.call_type = 0;
  c.expect_outputs = {1};
  c.expect_status = status;
  c.expect_events = std::move(events);
  return c;
}

class MessageText : public ::testing::TestWithParam<ProcedureCase> {};

TEST_P(MessageText, LinesMatchExactly) {
  RunCase(GetParam());
}

// Inputs: Pstart, Pend, Pbound, stage.
const ProcedureCase kTexts[] = {
    RampCase("krcalc_e1_plain", "SU55IF_KRCALC", {1, 2, 0.5, 3}, kStatusError,
             RampError("    3", "less", "  1.0000", "  2.0000", "  0.5000")),
    RampCase("krcalc_e1_ties_round_to_even", "SU55IF_KRCALC", {0.03125, 1.00005, -0.03125, 2.5},
             kStatusError, RampError("    2", "less", "  0.0312", "  1.0001", " -0.0312")),
    RampCase("kr1calc_e1_infinite_end_and_negative_zero_stage", "SU55IF_KR1CALC",
             {1, kInf, 0.5, -0.4}, kStatusError,
             RampError("   -0", "less", "  1.0000", "     inf", "  0.5000")),
    RampCase("krcalc_e2_wider_than_field", "SU55IF_KRCALC",
             {-2, -123456.78125, 99999.99995, 12345678}, kStatusError,
             RampError("12345678", "greater", " -2.0000", "-123456.7812", "99999.9999")),
    RampCase("krcalc_warning", "SU55IF_KRCALC", {1, 3, 2, 3.5}, kStatusWarning,
             {Line("WARNING: Pressure specifications for stage     4"),
              Line("are incorrect. The feed/product pressure is"),
              Line("either equal to or between the ramp start"), Line("and end pressures."),
              Line("  Pstart:   1.0000"), Line("  Pend:     3.0000"), Line("  Pbound:   2.0000"),
              Line(""), Line("A default value of 1 will be used for the"),
              Line("ramp coefficient."), End(2)}),
};

INSTANTIATE_TEST_SUITE_P(Interop, MessageText, ::testing::ValuesIn(kTexts), CaseName);

}  // namespace
}  // namespace su55::interop
