// The set-point limiter: values with inclusive limits, derivative rows with strict tests and the
// chord slope formed with the entry value of the output.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "procedure_catalogue.h"
#include "support/argument_list.h"
#include "support/catalogue_terms.h"
#include "support/constants.h"
#include "support/named_case.h"

namespace {

namespace cat = su55::catalogue;

using su55::testing::CaseName;

using su55::Integer;
using su55::testing::ArgumentList;
using su55::testing::in_argument_order;
using su55::testing::kStatusUntouched;
using su55::testing::kUntouched;
using su55::testing::lay_out;
using su55::testing::Names;
using su55::testing::names;
using su55::testing::same_bits;

using su55::testing::kInf;
using su55::testing::kNaN;

constexpr const cat::ProcedureSpec& kRow = cat::row("SU55IF_SPLIM");
constexpr int kV = cat::input(kRow, "v");
constexpr int kLo = cat::input(kRow, "lo");
constexpr int kHi = cat::input(kRow, "hi");
constexpr int kY = cat::output(kRow, "y");
// One derivative column per input.
constexpr Integer kColumns = static_cast<Integer>(kRow.inputs.size());

// The derivatives of y with respect to v, lo and hi: row 1 of the matrix.
struct Slopes {
  double v, lo, hi;
};

struct LimitCase {
  const char* name;
  double v, lo, hi;
  double y0;  // what the output holds when the call begins
  double y;   // the limited value
  Slopes row;
};

// An argument list for SU55IF_SPLIM with a 1 x 3 matrix, each input where its name puts it.
ArgumentList limit_call(double v, double lo, double hi, double call_type) {
  ArgumentList args = lay_out(kRow).args;
  args.set_input(kV, v).set_input(kLo, lo).set_input(kHi, hi);
  args.derivatives(1, kColumns).call_type(call_type);
  return args;
}

// Calls SU55IF_SPLIM once with a 1 x 3 matrix.
ArgumentList limit(const LimitCase& c, double call_type) {
  ArgumentList args = limit_call(c.v, c.lo, c.hi, call_type);
  args.set_output(kY, c.y0);
  args.call(SU55IF_SPLIM);
  return args;
}

void PrintTo(const LimitCase& c, std::ostream* os) {
  *os << c.name;
}

const LimitCase kLimitCases[] = {
    {"Between", 5.0, 0.0, 10.0, 3.0, 5.0, {1.0, 0.0, 0.0}},
    {"BelowSettled", -1.0, 0.0, 10.0, 0.0, 0.0, {0.0, 1.0, 0.0}},
    {"AboveSettled", 12.0, 0.0, 10.0, 10.0, 10.0, {0.0, 0.0, 1.0}},
    // The chord from (0, 1) to (2, 2): (2 - 1) / (2 - 0).
    {"BelowChord", 0.0, 1.0, 10.0, 2.0, 1.0, {0.5, 1.0, 0.0}},
    // The chord from (14, 10) to (6, 6): (6 - 10) / (6 - 14).
    {"AboveChord", 14.0, 0.0, 10.0, 6.0, 10.0, {0.5, 0.0, 1.0}},
    // y0 within 1e-30 of v: the divisor is replaced by 1.
    {"BelowGuard", -3.0, 1.0, 10.0, -3.0, 1.0, {-4.0, 1.0, 0.0}},
    {"AboveGuard", 12.0, 0.0, 10.0, 12.0, 10.0, {2.0, 0.0, 1.0}},
    {"BelowTinyGap", 0.0, 1.0, 10.0, 1e-31, 1.0, {1e-31 - 1.0, 1.0, 0.0}},
    // Just above the guard the reciprocal is used.
    {"BelowSmallGap", 0.0, 1.0, 10.0, 2e-30, 1.0, {(2e-30 - 1.0) * (1.0 / 2e-30), 1.0, 0.0}},
    // Equality gives the limit as the value but the pass-through row.
    {"AtLower", 0.0, 0.0, 10.0, 7.0, 0.0, {1.0, 0.0, 0.0}},
    {"AtUpper", 10.0, 0.0, 10.0, 7.0, 10.0, {1.0, 0.0, 0.0}},
    // Crossed limits: v <= lo gives lo, anything larger gives hi.
    {"CrossedBelowBoth", 0.0, 5.0, 1.0, 5.0, 5.0, {0.0, 1.0, 0.0}},
    {"CrossedAtLower", 5.0, 5.0, 1.0, 3.0, 5.0, {-1.0, 0.0, 1.0}},
    {"CrossedBetween", 3.0, 5.0, 1.0, 1.0, 5.0, {2.0, 1.0, 0.0}},
    {"CrossedAboveBoth", 6.0, 5.0, 1.0, 1.0, 1.0, {0.0, 0.0, 1.0}},
    // An infinite entry value: an infinite numerator times a zero reciprocal.
    {"BelowInfiniteEntry", 0.0, 1.0, 10.0, kInf, 1.0, {kNaN, 1.0, 0.0}},
};

class LimitCases : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LimitCases, ValuesCallWritesOnlyTheValue) {
  const LimitCase& c = GetParam();
  const ArgumentList args = limit(c, 0.0);
  EXPECT_EQ(args.out(kY), c.y);
  for (double element : args.derivative_elements()) EXPECT_EQ(element, kUntouched);
  EXPECT_EQ(args.status(), kStatusUntouched);
  EXPECT_TRUE(args.guards_intact());
}

TEST_P(LimitCases, DerivativesCallWritesOnlyTheRow) {
  const LimitCase& c = GetParam();
  const ArgumentList args = limit(c, 3.0);
  EXPECT_TRUE(same_bits(args.out(kY), c.y0));
  const std::vector<double> row =
      in_argument_order({{kV, c.row.v}, {kLo, c.row.lo}, {kHi, c.row.hi}});
  for (Integer j = 1; j <= kColumns; ++j) {
    const double expected = row[j - 1];
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(args.derivative(1, j))) << kRow.inputs[j - 1].name;
    } else {
      EXPECT_EQ(args.derivative(1, j), expected) << kRow.inputs[j - 1].name;
    }
  }
  EXPECT_EQ(args.status(), kStatusUntouched);
  EXPECT_TRUE(args.guards_intact());
}

// With call type 4 the row is formed from the entry value, not from the value just written.
TEST_P(LimitCases, CombinedCallWritesValueAndRowFromEntryValue) {
  const LimitCase& c = GetParam();
  const ArgumentList both = limit(c, 4.0);
  const ArgumentList row_only = limit(c, 3.0);
  EXPECT_EQ(both.out(kY), c.y);
  for (Integer j = 1; j <= kColumns; ++j) {
    EXPECT_TRUE(same_bits(both.derivative(1, j), row_only.derivative(1, j))) << j;
  }
  EXPECT_EQ(both.status(), kStatusUntouched);
  EXPECT_TRUE(both.guards_intact());
}

INSTANTIATE_TEST_SUITE_P(Cases, LimitCases, ::testing::ValuesIn(kLimitCases), CaseName{});

// A v that is not a number fails every comparison: it passes through with the pass-through row.
TEST(Limit, NotANumberPassesThrough) {
  ArgumentList args = limit_call(kNaN, 0.0, 10.0, 4);
  args.set_output(kY, 2.0);
  args.call(SU55IF_SPLIM);
  EXPECT_TRUE(same_bits(args.out(kY), kNaN));
  EXPECT_EQ(args.derivative(1, kV), 1.0);
  EXPECT_EQ(args.derivative(1, kLo), 0.0);
  EXPECT_EQ(args.derivative(1, kHi), 0.0);
}

// The row goes to elements 1, 1 + rows and 1 + 2 rows; the column count is not read.
TEST(Limit, RowFollowsLeadingDimensionWhateverTheColumnCount) {
  constexpr Integer kRows = 4;
  // Element (from 0) of row 1 in the column of input k.
  auto element = [](int k) { return static_cast<std::size_t>((k - 1) * kRows); };
  for (Integer columns : {Integer{3}, Integer{1}, Integer{0}, Integer{-5}}) {
    ArgumentList args = limit_call(0.0, 1.0, 10.0, 3);
    args.derivatives(kRows, kColumns).derivative_dimensions(kRows, columns);
    args.set_output(kY, 2.0);
    args.call(SU55IF_SPLIM);
    const auto elements = args.derivative_elements();
    for (std::size_t e = 0; e < elements.size(); ++e) {
      const double expected = e == element(kV)    ? 0.5
                              : e == element(kLo) ? 1.0
                              : e == element(kHi) ? 0.0
                                                  : kUntouched;
      EXPECT_EQ(elements[e], expected) << "element " << e << ", columns " << columns;
    }
    EXPECT_TRUE(args.guards_intact());
  }
}

// A leading dimension of 0 or less describes no matrix: the value is still written, no element.
TEST(Limit, NonPositiveLeadingDimensionWritesNoElement) {
  for (Integer rows : {Integer{0}, Integer{-1}, std::numeric_limits<Integer>::min()}) {
    ArgumentList args = limit_call(0.0, 1.0, 10.0, 4);
    args.derivative_dimensions(rows, kColumns);
    args.call(SU55IF_SPLIM);
    EXPECT_EQ(args.out(kY), 1.0);
    for (double element : args.derivative_elements()) EXPECT_EQ(element, kUntouched);
    EXPECT_TRUE(args.guards_intact());
  }
}

// Call types without a meaning write nothing: no value, no element, no status.
TEST(Limit, OtherCallTypesWriteNothing) {
  for (double call_type : {1.0, 2.0, 5.0, -1.0, kNaN, kInf, 1e300}) {
    ArgumentList args = limit_call(0.0, 1.0, 10.0, call_type);
    args.call(SU55IF_SPLIM);
    EXPECT_EQ(args.out(kY), kUntouched) << call_type;
    for (double element : args.derivative_elements()) EXPECT_EQ(element, kUntouched);
    EXPECT_EQ(args.status(), kStatusUntouched);
  }
}

// Truncated call types: 3.9 is a derivatives call, 0.99 and -0.7 are values calls.
TEST(Limit, CallTypeIsTruncated) {
  struct Truncation {
    double call_type;
    bool value;
    bool row;
  };
  for (const auto& [call_type, value, row] :
       {Truncation{3.9, false, true}, Truncation{4.5, true, true}, Truncation{0.99, true, false},
        Truncation{-0.7, true, false}}) {
    ArgumentList args = limit_call(0.0, 1.0, 10.0, call_type);
    args.set_output(kY, 2.0);
    args.call(SU55IF_SPLIM);
    EXPECT_EQ(args.out(kY), value ? 1.0 : 2.0) << call_type;
    EXPECT_EQ(args.derivative(1, kV), row ? 0.5 : kUntouched) << call_type;
  }
}

// The eighth argument plays no part.
TEST(Limit, EighthArgumentChangesNothing) {
  for (Integer reserved : {Integer{0}, Integer{-1}, std::numeric_limits<Integer>::max()}) {
    ArgumentList args = limit_call(14.0, 0.0, 10.0, 4);
    args.reserved(reserved).set_output(kY, 6.0);
    args.call(SU55IF_SPLIM);
    EXPECT_EQ(args.out(kY), 10.0);
    EXPECT_EQ(args.derivative(1, kV), 0.5);
    EXPECT_EQ(args.derivative(1, kHi), 1.0);
    EXPECT_TRUE(args.guards_intact());
  }
}

// Where hosts put the arguments; the rest of this file takes them from the catalogue by name.
TEST(LimitRow, ArgumentsWhereHostsPutThem) {
  EXPECT_EQ(names(kRow.inputs), (Names{"v", "lo", "hi"}));
  EXPECT_EQ(names(kRow.outputs), Names{"y"});
}

}  // namespace
