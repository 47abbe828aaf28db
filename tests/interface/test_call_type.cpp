// How an entry routine turns the REAL call type into the one its kernel tests, seen through the
// tear procedure, which answers 0, 3 and 4 and ignores everything else.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "procedure_catalogue.h"
#include "support/argument_list.h"
#include "support/constants.h"
#include "support/named_case.h"

namespace {

namespace cat = su55::catalogue;

// Both tear procedures pass x through to y.
constexpr int kY = cat::output(cat::row("SU55IF_TEARSCALAR"), "y");
static_assert(cat::output(cat::row("SU55IF_TEARVECTOR1D"), "y") == kY);

using su55::testing::CaseName;
using su55::testing::PrintTo;

using su55::testing::ArgumentList;
using su55::testing::kStatusUntouched;
using su55::testing::kUntouched;

struct CallTypeCase {
  const char* name;
  double call_type;
  bool values;
  bool derivatives;
};

using su55::testing::kInf;

const CallTypeCase kCallTypes[] = {
    {"zero", 0.0, true, false},
    {"four", 4.0, true, true},
    {"three", 3.0, false, true},
    {"three_point_nine_truncates_to_three", 3.9, false, true},
    {"four_point_five_truncates_to_four", 4.5, true, true},
    {"just_below_one_truncates_to_zero", 0.99, true, false},
    {"negative_fraction_truncates_to_zero", -0.7, true, false},
    {"negative_zero", -0.0, true, false},
    {"one_is_initialisation", 1.0, false, false},
    {"two_has_no_meaning", 2.0, false, false},
    {"five_has_no_meaning", 5.0, false, false},
    {"minus_four", -4.0, false, false},
    {"not_a_number", std::numeric_limits<double>::quiet_NaN(), false, false},
    {"negative_not_a_number", -std::numeric_limits<double>::quiet_NaN(), false, false},
    {"plus_infinity", kInf, false, false},
    {"minus_infinity", -kInf, false, false},
    {"beyond_integer_range", 1e300, false, false},
    {"two_to_the_63", 9223372036854775808.0, false, false},
    {"minus_two_to_the_63", -9223372036854775808.0, false, false},
    // 4 + 2^64 would wrap to 4 in a careless conversion.
    {"four_plus_two_to_the_64", 18446744073709551620.0, false, false},
};

class CallType : public ::testing::TestWithParam<CallTypeCase> {};

TEST_P(CallType, SelectsValuesAndDerivatives) {
  const CallTypeCase& c = GetParam();
  ArgumentList args;
  args.input(2.5).output().derivatives(1, 1).call_type(c.call_type);
  args.call(SU55IF_TEARSCALAR);
  EXPECT_EQ(args.out(kY), c.values ? 2.5 : kUntouched);
  EXPECT_EQ(args.derivative(1, 1), c.derivatives ? 1.0 : kUntouched);
  EXPECT_EQ(args.status(), kStatusUntouched);
  EXPECT_TRUE(args.guards_intact());
}

INSTANTIATE_TEST_SUITE_P(Truncation, CallType, ::testing::ValuesIn(kCallTypes), CaseName{});

// The eighth argument is never read beyond being copied: any value gives the same results.
TEST(EighthArgument, AnyValueLeavesResultsUnchanged) {
  for (std::int64_t reserved : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1} << 62,
                                std::numeric_limits<std::int64_t>::min()}) {
    ArgumentList args;
    args.input({1.0, -2.0}).output(2).derivatives(2, 2).call_type(4).reserved(reserved);
    args.call(SU55IF_TEARVECTOR1D);
    EXPECT_EQ(args.out(kY, 1), 1.0);
    EXPECT_EQ(args.out(kY, 2), -2.0);
    EXPECT_EQ(args.derivative(2, 2), 1.0);
    EXPECT_TRUE(args.guards_intact());
  }
}

// Offsets address elements counted from 1, wherever the host puts the arguments.
TEST(Offsets, FirstElementIsOffsetOne) {
  ArgumentList args;  // the first input starts right after the leading guard elements
  args.input(7.0).input(8.0).output().output().call_type(0);
  args.call(SU55IF_TEARSCALAR);
  EXPECT_EQ(args.out(1), 7.0);
  EXPECT_EQ(args.out(2), kUntouched);
  EXPECT_TRUE(args.guards_intact());
}

}  // namespace
