// Message texts must be the same, character for character, on every platform: the C runtime's
// own formatting on Windows rounds ties away from zero and differs from the library's reference
// in other details. These rows print through a procedure and compare the exact lines the host's
// print handler receives; exact ties (2.5, 0.03125) and over-wide values are the telling cases.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "interop_host.h"
#include "procedure_catalogue.h"
#include "support/catalogue_terms.h"
#include "support/constants.h"

namespace su55::interop {
namespace {

using su55::testing::kInf;

// A pressure-ramp message, its text from the catalogue, with its values as the library must
// format them: the stage number, then Pstart, Pend and Pbound.
Journal RampMessage(const catalogue::MessageSpec& m, std::string_view stage, std::string_view start,
                    std::string_view end, std::string_view bound) {
  Journal journal;
  for (const std::string& line : testing::message_lines(m, {stage, start, end, bound}))
    journal.push_back(Line(line));
  journal.push_back(End(m.code));
  return journal;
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
             RampMessage(catalogue::kRampBelow, "    3", "  1.0000", "  2.0000", "  0.5000")),
    RampCase("krcalc_e1_ties_round_to_even", "SU55IF_KRCALC", {0.03125, 1.00005, -0.03125, 2.5},
             kStatusError,
             RampMessage(catalogue::kRampBelow, "    2", "  0.0312", "  1.0001", " -0.0312")),
    RampCase("kr1calc_e1_infinite_end_and_negative_zero_stage", "SU55IF_KR1CALC",
             {1, kInf, 0.5, -0.4}, kStatusError,
             RampMessage(catalogue::kRampBelow, "   -0", "  1.0000", "     inf", "  0.5000")),
    RampCase(
        "krcalc_e2_wider_than_field", "SU55IF_KRCALC", {-2, -123456.78125, 99999.99995, 12345678},
        kStatusError,
        RampMessage(catalogue::kRampAbove, "12345678", " -2.0000", "-123456.7812", "99999.9999")),
    RampCase("krcalc_warning", "SU55IF_KRCALC", {1, 3, 2, 3.5}, kStatusWarning,
             RampMessage(catalogue::kRampBetween, "    4", "  1.0000", "  3.0000", "  2.0000")),
};

INSTANTIATE_TEST_SUITE_P(Interop, MessageText, ::testing::ValuesIn(kTexts), CaseName);

}  // namespace
}  // namespace su55::interop
