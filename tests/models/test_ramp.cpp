// The pressure-ramp coefficient procedures: the value tables in their own orders, the derivative
// row from the inputs alone, and the three messages.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model_checks.h"
#include "procedure_catalogue.h"
#include "support/argument_list.h"
#include "support/catalogue_terms.h"
#include "support/constants.h"
#include "support/handlers.h"
#include "support/named_case.h"

namespace {

namespace cat = su55::catalogue;

using su55::testing::CaseName;
using su55::testing::PrintTo;

using su55::Integer;
using su55::testing::ArgumentList;
using su55::testing::describe;
using su55::testing::kStatusUntouched;
using su55::testing::kUntouched;
using su55::testing::message;
using su55::testing::Names;
using su55::testing::names;
using su55::testing::RecordingPrintHandler;
using su55::testing::same_value;
using su55::testing::ScopedBinding;
using su55::testing::standard_output;

using su55::testing::kNaN;

constexpr const cat::ProcedureSpec& kKr = cat::row("SU55IF_KRCALC");
constexpr const cat::ProcedureSpec& kKr1 = cat::row("SU55IF_KR1CALC");
constexpr const cat::ProcedureSpec& kKr2 = cat::row("SU55IF_KR2CALC");

// The arguments' positions by their names; the variant's shape parameter stands where the stage
// number of the other two does.
constexpr int kPstart = cat::input(kKr, "Pstart");
constexpr int kPend = cat::input(kKr, "Pend");
constexpr int kPbound = cat::input(kKr, "Pbound");
constexpr int kStage = cat::input(kKr, "stage");
constexpr int kK = cat::output(kKr, "K");
static_assert(cat::input(kKr1, "Pstart") == kPstart && cat::input(kKr1, "Pend") == kPend &&
              cat::input(kKr1, "Pbound") == kPbound && cat::input(kKr1, "stage") == kStage &&
              cat::output(kKr1, "K") == kK);
static_assert(cat::input(kKr2, "Pstart") == kPstart && cat::input(kKr2, "Pend") == kPend &&
              cat::input(kKr2, "Pbound") == kPbound && cat::input(kKr2, "shape") == kStage &&
              cat::output(kKr2, "K") == kK);
// One derivative column per input.
constexpr Integer kColumns = static_cast<Integer>(kKr.inputs.size());

// The four inputs (for SU55IF_KR2CALC, `stage` is the shape parameter), or the derivatives of K
// with respect to them.
struct Inputs {
  double pstart, pend, pbound, stage;
};

// The four values in the order of the arguments, each where its name puts it.
std::vector<double> in_argument_order(const Inputs& in) {
  return su55::testing::in_argument_order(
      {{kPstart, in.pstart}, {kPend, in.pend}, {kPbound, in.pbound}, {kStage, in.stage}});
}

ArgumentList ramp_call(const Inputs& in, double call_type, Integer rows = 1,
                       Integer columns = kColumns) {
  ArgumentList args;
  for (double value : in_argument_order(in)) args.input(value);
  args.output().derivatives(rows, columns).call_type(call_type);
  return args;
}

// Row 1 against the derivatives with respect to each input, column by column.
void expect_row(const ArgumentList& args, const Inputs& derivatives) {
  const auto expected = in_argument_order(derivatives);
  for (Integer j = 1; j <= kColumns; ++j) {
    EXPECT_TRUE(same_value(args.derivative(1, j), expected[j - 1]))
        << "column " << j << " (" << kKr.inputs[j - 1].name << ")";
  }
}

struct ValueCase {
  const char* name;
  su55_procedure* procedure;
  Inputs in;
  double output;
  Integer status;
  Inputs derivatives;  // row 1 after a call of type 4
};

constexpr Inputs kZeroRow{0, 0, 0, 0};

const ValueCase kValueCases[] = {
    // The formula: A = Pend - Pbound, B = Pstart - Pbound.
    {"kr_rising_ramp_pbound_above", SU55IF_KRCALC, {1, 2, 3, 1}, 0.5, 1, {0.25, -0.5, 0.25, 0}},
    {"kr1_rising_ramp_pbound_above", SU55IF_KR1CALC, {1, 2, 3, 1}, 0.5, 1, {0.25, -0.5, 0.25, 0}},
    {"kr_falling_ramp_pbound_below", SU55IF_KRCALC, {3, 2, 1, 1}, 0.5, 1, {-0.25, 0.5, -0.25, 0}},
    {"kr_flat_ramp", SU55IF_KRCALC, {2, 2, 1, 1}, 1, 1, {-1, 1, 0, 0}},
    {"kr1_flat_ramp", SU55IF_KR1CALC, {2, 2, 1, 1}, 1, 1, {-1, 1, 0, 0}},
    // Wrong side of the ramp: default 1 and status 4, yet the formula's derivatives.
    {"kr_below_rising_ramp", SU55IF_KRCALC, {1, 2, 0.5, 7}, 1, 4, {-6, 2, 4, 0}},
    {"kr1_below_rising_ramp", SU55IF_KR1CALC, {1, 2, 0.5, 7}, 1, 4, {-6, 2, 4, 0}},
    {"kr_above_falling_ramp", SU55IF_KRCALC, {2, 1, 3, 7}, 1, 4, {2, -1, -1, 0}},
    {"kr1_above_falling_ramp", SU55IF_KR1CALC, {2, 1, 3, 7}, 1, 4, {2, -1, -1, 0}},
    // On or between the end points: a warning in one, accepted silently in the other.
    {"kr_pbound_at_start", SU55IF_KRCALC, {1, 2, 1, 3}, 1, 2, kZeroRow},
    {"kr1_pbound_at_start", SU55IF_KR1CALC, {1, 2, 1, 3}, 1, 1, kZeroRow},
    {"kr_pbound_at_end", SU55IF_KRCALC, {1, 2, 2, 3}, 1, 2, kZeroRow},
    {"kr1_pbound_at_end", SU55IF_KR1CALC, {1, 2, 2, 3}, 1, 1, kZeroRow},
    {"kr_pbound_between", SU55IF_KRCALC, {1, 3, 2, 3}, 1, 2, kZeroRow},
    {"kr1_pbound_between_falling", SU55IF_KR1CALC, {3, 1, 2, 3}, 1, 1, kZeroRow},
    // A product that underflows to 0 on the wrong side of the ramp: the error test comes first in
    // one procedure, the product test first in the other.
    {"kr_underflowing_product_is_error", SU55IF_KRCALC, {1e-200, 2e-200, 0, 1}, 1, 4, kZeroRow},
    {"kr1_underflowing_product_is_default", SU55IF_KR1CALC, {1e-200, 2e-200, 0, 1}, 1, 1, kZeroRow},
    // NaN makes every comparison false: the formula is used.
    {"kr_nan_pressure", SU55IF_KRCALC, {kNaN, 2, 3, 1}, kNaN, 1, {kNaN, kNaN, kNaN, 0}},
    {"kr1_nan_pressure", SU55IF_KR1CALC, {1, 2, kNaN, 1}, kNaN, 1, {kNaN, kNaN, kNaN, 0}},
    // N = (1 + x4) x2 - x1 - x4 x3, D = x4 (x1 - x3).
    {"kr2_formula", SU55IF_KR2CALC, {1, 2, 3, 2}, 0.25, 1, {0.375, -0.75, 0.375, 0.125}},
    {"kr2_zero_parameter", SU55IF_KR2CALC, {1, 2, 3, 0}, 1, kStatusUntouched, kZeroRow},
    {"kr2_zero_numerator", SU55IF_KR2CALC, {3, 2, 1, 1}, 1, kStatusUntouched, kZeroRow},
    {"kr2_negative_product", SU55IF_KR2CALC, {1, 3, 2, 1}, 1, kStatusUntouched, kZeroRow},
    {"kr2_nan_parameter", SU55IF_KR2CALC, {1, 2, 3, kNaN}, kNaN, 1, {kNaN, kNaN, kNaN, kNaN}},
};

class RampValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(RampValues, ValuesThenDerivatives) {
  const ValueCase& c = GetParam();
  RecordingPrintHandler print;
  ScopedBinding binding(&print, nullptr);
  ArgumentList args = ramp_call(c.in, 4);
  args.call(c.procedure);
  EXPECT_TRUE(same_value(args.out(kK), c.output));
  EXPECT_EQ(args.status(), c.status);
  expect_row(args, c.derivatives);
  EXPECT_TRUE(args.guards_intact());
}

// Call type 0 writes no derivative; call type 3 writes no output, no status and prints nothing,
// whatever the pressure specification.
TEST_P(RampValues, ValuesAloneAndDerivativesAlone) {
  const ValueCase& c = GetParam();
  RecordingPrintHandler print;
  ScopedBinding binding(&print, nullptr);

  ArgumentList values = ramp_call(c.in, 0);
  values.call(c.procedure);
  EXPECT_TRUE(same_value(values.out(kK), c.output));
  EXPECT_EQ(values.status(), c.status);
  for (double element : values.derivative_elements()) EXPECT_EQ(element, kUntouched);

  print.clear();
  ArgumentList derivatives = ramp_call(c.in, 3);
  derivatives.call(c.procedure);
  EXPECT_EQ(derivatives.out(kK), kUntouched);
  EXPECT_EQ(derivatives.status(), kStatusUntouched);
  EXPECT_TRUE(print.events().empty()) << describe(print.events());
  expect_row(derivatives, c.derivatives);
}

INSTANTIATE_TEST_SUITE_P(Cases, RampValues, ::testing::ValuesIn(kValueCases), CaseName{});

// Any call type other than 0, 3 and 4 writes nothing at all and prints nothing.
TEST(RampCallType, UnrecognisedCallTypesLeaveEverythingUntouched) {
  RecordingPrintHandler print;
  ScopedBinding binding(&print, nullptr);
  for (su55_procedure* procedure : {SU55IF_KRCALC, SU55IF_KR1CALC, SU55IF_KR2CALC}) {
    for (double call_type : {1.0, 2.0, 5.0, -1.0, kNaN, 1e300}) {
      ArgumentList args = ramp_call({1, 2, 0.5, 7}, call_type);  // an error case
      args.call(procedure);
      EXPECT_EQ(args.out(kK), kUntouched) << call_type;
      EXPECT_EQ(args.status(), kStatusUntouched) << call_type;
      for (double element : args.derivative_elements()) EXPECT_EQ(element, kUntouched);
      EXPECT_TRUE(args.guards_intact());
    }
  }
  EXPECT_TRUE(print.events().empty()) << describe(print.events());
}

// The row is row 1 of a matrix whose leading dimension is derivative_rows: with 5 rows the four
// derivatives are elements 1, 6, 11 and 16, and nothing else is written.
TEST(RampDerivatives, RowOneOfATallerMatrix) {
  for (su55_procedure* procedure : {SU55IF_KRCALC, SU55IF_KR1CALC, SU55IF_KR2CALC}) {
    ArgumentList args = ramp_call({1, 2, 3, 2}, 3, 5);
    args.call(procedure);
    const auto elements = args.derivative_elements();
    for (std::size_t e = 0; e < elements.size(); ++e) {
      const bool in_row_one = e % 5 == 0;
      EXPECT_EQ(elements[e] != kUntouched, in_row_one) << "element " << e + 1;
    }
    EXPECT_TRUE(args.guards_intact());
  }
}

// Where the coefficient is the default, row 1 is zeroed over every column the host passes; where
// the formula applies, exactly columns 1 to 4 are written.
struct ColumnCase {
  const char* name;
  Inputs in;
  Integer columns;
  Integer written;  // columns of row 1 that hold a value afterwards
};

const ColumnCase kColumnCases[] = {
    {"default_over_six_columns", {1, 2, 1, 1}, 6, 6},
    {"default_over_one_column", {1, 2, 1, 1}, 1, 1},
    {"default_over_no_column", {1, 2, 1, 1}, 0, 0},
    {"default_over_negative_columns", {1, 2, 1, 1}, -3, 0},
    {"formula_in_six_columns", {1, 2, 3, 1}, 6, kColumns},
};

class RampColumns : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(RampColumns, WritesRowOneOnly) {
  const ColumnCase& c = GetParam();
  for (su55_procedure* procedure : {SU55IF_KRCALC, SU55IF_KR1CALC}) {
    ArgumentList args = ramp_call(c.in, 3, 2, 6);
    args.derivative_dimensions(2, c.columns);
    args.call(procedure);
    for (Integer j = 1; j <= 6; ++j) {
      EXPECT_EQ(args.derivative(1, j) != kUntouched, j <= c.written) << "column " << j;
      EXPECT_EQ(args.derivative(2, j), kUntouched) << "row 2, column " << j;
    }
    EXPECT_TRUE(args.guards_intact());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RampColumns, ::testing::ValuesIn(kColumnCases), CaseName{});

// A leading dimension of 0 or less describes no matrix: nothing is written, not even before it.
TEST(RampDerivatives, NonPositiveLeadingDimensionWritesNothing) {
  for (su55_procedure* procedure : {SU55IF_KRCALC, SU55IF_KR1CALC, SU55IF_KR2CALC}) {
    for (Integer rows : {Integer{0}, Integer{-1}, std::numeric_limits<Integer>::min()}) {
      for (const Inputs& in : {Inputs{1, 2, 3, 2}, Inputs{1, 2, 1, 0}}) {
        ArgumentList args = ramp_call(in, 3, 2);
        args.derivative_dimensions(rows, kColumns);
        args.call(procedure);
        for (double element : args.derivative_elements()) EXPECT_EQ(element, kUntouched);
        EXPECT_TRUE(args.guards_intact()) << rows;
      }
    }
  }
}

// The messages, line by line, with their codes. They are written out here, not read from the
// catalogue: the printed text is what these tests hold the procedures to, and they pin the
// catalogue's ramp texts, which the other tests read by name.
const std::vector<std::string> kBelowRisingLines = {
    "ERROR: Pressure specifications for stage     7",
    "are incorrect. The feed/product pressure is",
    "less than the ramp start pressure.",
    "  Pstart:   1.0000",
    "  Pend:     2.0000",
    "  Pbound:   0.5000",
    "",
    "Run terminated.",
};

const std::vector<std::string> kAboveFallingLines = {
    "ERROR: Pressure specifications for stage   124",
    "are incorrect. The feed/product pressure is",
    "greater than the ramp start pressure.",
    "  Pstart:   2.0000",
    "  Pend:    -1.2346",
    "  Pbound: 1234.5679",
    "",
    "Run terminated.",
};

const std::vector<std::string> kOnOrBetweenLines = {
    "WARNING: Pressure specifications for stage    12",
    "are incorrect. The feed/product pressure is",
    "either equal to or between the ramp start",
    "and end pressures.",
    "  Pstart:   1.0000",
    "  Pend:     3.0000",
    "  Pbound:   2.0000",
    "",
    "A default value of 1 will be used for the",
    "ramp coefficient.",
};

struct MessageCase {
  const char* name;
  su55_procedure* procedure;
  Inputs in;
  const std::vector<std::string>* lines;  // null: no message
  std::int32_t code;
};

const MessageCase kMessageCases[] = {
    {"kr_below_rising_ramp", SU55IF_KRCALC, {1, 2, 0.5, 7}, &kBelowRisingLines, -1},
    {"kr1_below_rising_ramp", SU55IF_KR1CALC, {1, 2, 0.5, 7}, &kBelowRisingLines, -1},
    {"kr_above_falling_ramp",
     SU55IF_KRCALC,
     {2, -1.23456, 1234.56789, 123.6},
     &kAboveFallingLines,
     -1},
    {"kr1_above_falling_ramp",
     SU55IF_KR1CALC,
     {2, -1.23456, 1234.56789, 123.6},
     &kAboveFallingLines,
     -1},
    {"kr_between_warns", SU55IF_KRCALC, {1, 3, 2, 12}, &kOnOrBetweenLines, 2},
    {"kr1_between_is_silent", SU55IF_KR1CALC, {1, 3, 2, 12}, nullptr, 0},
    {"kr_formula_is_silent", SU55IF_KRCALC, {1, 2, 3, 1}, nullptr, 0},
    {"kr_nan_is_silent", SU55IF_KRCALC, {1, 2, kNaN, 1}, nullptr, 0},
    {"kr2_default_is_silent", SU55IF_KR2CALC, {1, 2, 3, 0}, nullptr, 0},
    {"kr2_formula_is_silent", SU55IF_KR2CALC, {1, 2, 0.5, 7}, nullptr, 0},
};

class RampMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(RampMessages, AtThePrintHandler) {
  const MessageCase& c = GetParam();
  RecordingPrintHandler print;
  ScopedBinding binding(&print, nullptr);
  ArgumentList args = ramp_call(c.in, 4);
  args.call(c.procedure);
  const auto expected =
      c.lines ? message(*c.lines, c.code) : std::vector<su55::testing::PrintEvent>{};
  EXPECT_EQ(describe(print.events()), describe(expected));
}

TEST_P(RampMessages, OnStandardOutputWithoutPrintHandler) {
  const MessageCase& c = GetParam();
  ScopedBinding binding(nullptr, nullptr);
  ArgumentList args = ramp_call(c.in, 0);
  ::testing::internal::CaptureStdout();
  args.call(c.procedure);
  const std::string shown = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(shown, c.lines ? standard_output(*c.lines, c.code) : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, RampMessages, ::testing::ValuesIn(kMessageCases), CaseName{});

// The order in which hosts pass the arguments, which the rest of this file takes from the
// catalogue by name.
TEST(RampRows, ArgumentsInTheOrderHostsPassThem) {
  for (const cat::ProcedureSpec* p : {&kKr, &kKr1}) {
    EXPECT_EQ(names(p->inputs), (Names{"Pstart", "Pend", "Pbound", "stage"})) << p->name;
    EXPECT_EQ(names(p->outputs), Names{"K"}) << p->name;
  }
  EXPECT_EQ(names(kKr2.inputs), (Names{"Pstart", "Pend", "Pbound", "shape"}));
  EXPECT_EQ(names(kKr2.outputs), Names{"K"});
}

}  // namespace
