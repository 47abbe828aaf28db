// Fraction normalisation: magnitudes over their sum, normalised twice; the length comes from
// output_sizes alone.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "model_checks.h"
#include "procedure_catalogue.h"
#include "support/argument_list.h"
#include "support/constants.h"
#include "support/named_case.h"

namespace {

using su55::testing::CaseName;
using su55::testing::PrintTo;

using su55::Integer;
using su55::testing::ArgumentList;
using su55::testing::kStatusUntouched;
using su55::testing::kUntouched;
using su55::testing::same_value;

using su55::testing::kNaN;

namespace cat = su55::catalogue;
constexpr const cat::ProcedureSpec& kRow = cat::row("SU55IF_FRACCALC");
constexpr int kX = cat::input(kRow, "x");
constexpr int kY = cat::output(kRow, "y");

struct FractionCase {
  const char* name;
  std::vector<double> x;
  std::vector<double> y;
};

const FractionCase kFractionCases[] = {
    {"two_values", {1, 3}, {0.25, 0.75}},
    {"sign_plays_no_part", {-1, 3}, {0.25, 0.75}},
    {"negative_zero_is_zero", {-0.0, -2}, {0, 1}},
    {"single_value", {5}, {1}},
    {"single_negative_value", {-5}, {1}},
    {"all_zero", {0, 0, 0}, {0, 0, 0}},
    {"nan_gives_all_zero", {1, kNaN, 3}, {0, 0, 0}},
    {"negative_nan_gives_all_zero", {-kNaN, 2}, {0, 0}},
    {"one_nonzero_among_zeros", {0, -4, 0}, {0, 1, 0}},
    // An infinite sum leaves an infinite value not a number and the others 0; the sum of those is
    // not a number, so the second pass changes nothing.
    {"infinite_value", {1, -std::numeric_limits<double>::infinity()}, {0, kNaN}},
    {"eight_values",
     {1, 1, 1, 1, 1, 1, 1, 1},
     {0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125}},
};

class Fraction : public ::testing::TestWithParam<FractionCase> {};

TEST_P(Fraction, NormalisesMagnitudes) {
  const FractionCase& c = GetParam();
  ArgumentList args;
  const Integer n = static_cast<Integer>(c.x.size());
  args.input(c.x).output(n).derivatives(n, n).call_type(0);
  args.call(SU55IF_FRACCALC);
  for (Integer i = 1; i <= n; ++i) EXPECT_TRUE(same_value(args.out(kY, i), c.y[i - 1])) << i;
  EXPECT_EQ(args.status(), kStatusUntouched);
  EXPECT_TRUE(args.guards_intact());
}

INSTANTIATE_TEST_SUITE_P(Cases, Fraction, ::testing::ValuesIn(kFractionCases), CaseName{});

// The fractions add up to 1 within rounding, whatever the scale of the values.
TEST(Fraction, SumIsOneAcrossScales) {
  for (double scale : {1e-300, 1e-5, 1.0, 7.3e12, 1e300}) {
    std::vector<double> x;
    for (int i = 1; i <= 13; ++i) x.push_back(scale * (i % 2 ? i : -i) / 7.0);
    ArgumentList args;
    args.input(x).output(13).call_type(0);
    args.call(SU55IF_FRACCALC);
    double sum = 0;
    for (double y : args.outputs(kY)) {
      EXPECT_GE(y, 0.0);
      sum += y;
    }
    EXPECT_NEAR(sum, 1.0, 1e-15) << scale;
  }
}

// Every call type computes the outputs; no derivative and no status is ever written.
TEST(Fraction, EveryCallTypeComputes) {
  for (double call_type : {0.0, 1.0, 2.0, 3.0, 4.0, -9.0, kNaN}) {
    ArgumentList args;
    args.input({1, 3}).output(2).derivatives(2, 2).call_type(call_type);
    args.call(SU55IF_FRACCALC);
    EXPECT_EQ(args.out(kY, 1), 0.25) << call_type;
    EXPECT_EQ(args.out(kY, 2), 0.75) << call_type;
    EXPECT_EQ(args.status(), kStatusUntouched);
    for (double element : args.derivative_elements()) EXPECT_EQ(element, kUntouched);
  }
}

// The length is output_sizes[1]: input_sizes is not read, and a shorter output length leaves the
// rest of the output alone (and the sums cover only that many values).
TEST(Fraction, LengthComesFromOutputSizes) {
  ArgumentList args;
  args.input({1, 3, 100}).input_size(kX, 1).output(3).output_size(kY, 2).call_type(0);
  args.call(SU55IF_FRACCALC);
  EXPECT_EQ(args.out(kY, 1), 0.25);
  EXPECT_EQ(args.out(kY, 2), 0.75);
  EXPECT_EQ(args.out(kY, 3), kUntouched);
  EXPECT_TRUE(args.guards_intact());
}

TEST(Fraction, NonPositiveLengthWritesNothing) {
  for (Integer n : {Integer{0}, Integer{-1}, std::numeric_limits<Integer>::min()}) {
    ArgumentList args;
    args.input({1, 3}).output(2).output_size(kY, n).call_type(0);
    args.call(SU55IF_FRACCALC);
    EXPECT_EQ(args.out(kY, 1), kUntouched) << n;
    EXPECT_EQ(args.out(kY, 2), kUntouched) << n;
    EXPECT_TRUE(args.guards_intact());
  }
}

}  // namespace
