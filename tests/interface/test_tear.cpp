// The tear procedures pass their input through and report a unit derivative block.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "procedure_catalogue.h"
#include "support/argument_list.h"

namespace {

namespace cat = su55::catalogue;

// Both tear procedures pass x through to y.
constexpr int kX = cat::input(cat::row("SU55IF_TEARSCALAR"), "x");
constexpr int kY = cat::output(cat::row("SU55IF_TEARSCALAR"), "y");
static_assert(cat::input(cat::row("SU55IF_TEARVECTOR1D"), "x") == kX &&
              cat::output(cat::row("SU55IF_TEARVECTOR1D"), "y") == kY);

using su55::Integer;
using su55::testing::ArgumentList;
using su55::testing::kStatusUntouched;
using su55::testing::kUntouched;
using su55::testing::same_bits;

// Both case structs below match through their rows and columns members. The constraint keeps
// PrintTo from being offered for types without such a shape.
template <class Case>
concept BlockShaped = requires(const Case& c) {
  c.rows;
  c.columns;
};

// "3x2" for a case of three rows and two columns: the test's name and how GoogleTest prints it.
template <BlockShaped Case>
std::string shape_name(const Case& c) {
  return std::to_string(c.rows) + "x" + std::to_string(c.columns);
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the case
// structs; otherwise a failing case is printed as raw bytes.
template <BlockShaped Case>
void PrintTo(const Case& c, std::ostream* os) {
  *os << shape_name(c);
}

// A NaN with a payload, to show that values are copied bit for bit.
const double kPayloadNaN = std::bit_cast<double>(std::uint64_t{0x7ff80000deadbeefULL});
// All exponent bits are set and the top fraction bit is clear, which makes the NaN signalling.
// Arithmetic would set that bit, so only a plain copy keeps the pattern.
const double kSignallingNaN = std::bit_cast<double>(std::uint64_t{0x7ff0000000000123ULL});

TEST(TearScalar, ValuesAndDerivativesCallCopiesAndWritesUnitDerivative) {
  ArgumentList args;
  args.input(2.5).output().derivatives(1, 1).call_type(4).status(17);
  args.call(SU55IF_TEARSCALAR);
  EXPECT_EQ(args.out(kY), 2.5);
  EXPECT_EQ(args.derivative(1, 1), 1.0);
  EXPECT_EQ(args.status(), 17);
  EXPECT_TRUE(args.guards_intact());
}

TEST(TearScalar, NaNIsCopiedBitForBit) {
  for (double nan : {kPayloadNaN, kSignallingNaN, -kPayloadNaN}) {
    ArgumentList args;
    args.input(nan).output().call_type(0);
    args.call(SU55IF_TEARSCALAR);
    EXPECT_TRUE(same_bits(args.out(kY), nan));
  }
}

// Every element of the rows x columns block is 1 and nothing outside it is written.
struct BlockCase {
  Integer rows;
  Integer columns;
};

class TearScalarBlock : public ::testing::TestWithParam<BlockCase> {};

TEST_P(TearScalarBlock, FillsWholeBlockWithOnes) {
  const auto [rows, columns] = GetParam();
  ArgumentList args;
  args.input(-1.0).output().derivatives(rows, columns).call_type(3);
  args.call(SU55IF_TEARSCALAR);
  EXPECT_EQ(args.out(kY), kUntouched);
  for (Integer j = 1; j <= columns; ++j) {
    for (Integer i = 1; i <= rows; ++i) EXPECT_EQ(args.derivative(i, j), 1.0) << i << "," << j;
  }
  EXPECT_TRUE(args.guards_intact());
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique:
// 3x2 is fine, but a repeated shape or -1x3 would be refused.
INSTANTIATE_TEST_SUITE_P(Shapes, TearScalarBlock,
                         ::testing::Values(BlockCase{1, 1}, BlockCase{2, 2}, BlockCase{5, 1},
                                           BlockCase{1, 4}, BlockCase{3, 2}),
                         [](const auto& info) { return shape_name(info.param); });

// Dimensions of 0 or less describe no block: nothing is written.
TEST(TearDerivatives, NonPositiveDimensionsWriteNothing) {
  const std::pair<Integer, Integer> shapes[] = {
      {0, 1}, {1, 0}, {-1, 3}, {3, -1}, {0, 0}, {std::numeric_limits<Integer>::min(), 2}};
  for (const auto& [rows, columns] : shapes) {
    for (su55_procedure* procedure : {SU55IF_TEARSCALAR, SU55IF_TEARVECTOR1D}) {
      ArgumentList args;
      args.input(1.0).output().derivatives(3, 3).derivative_dimensions(rows, columns).call_type(4);
      args.call(procedure);
      EXPECT_EQ(args.out(kY), 1.0);
      for (double element : args.derivative_elements()) EXPECT_EQ(element, kUntouched);
      EXPECT_TRUE(args.guards_intact());
    }
  }
}

TEST(TearVector, ValuesCallCopiesInOrderAndLeavesDerivatives) {
  ArgumentList args;
  args.input({1.5, kPayloadNaN, -0.0}).output(3).derivatives(3, 3).call_type(0);
  args.call(SU55IF_TEARVECTOR1D);
  EXPECT_EQ(args.out(kY, 1), 1.5);
  EXPECT_TRUE(same_bits(args.out(kY, 2), kPayloadNaN));
  EXPECT_TRUE(same_bits(args.out(kY, 3), -0.0));
  for (double element : args.derivative_elements()) EXPECT_EQ(element, kUntouched);
  EXPECT_EQ(args.status(), kStatusUntouched);
  EXPECT_TRUE(args.guards_intact());
}

// The identity pattern over the block the dimensions give, whatever the vector's length.
struct IdentityCase {
  Integer rows;
  Integer columns;
  // Element (i, j), counted from 1, sits at index (j - 1) * rows + i - 1.
  std::vector<double> elements;  // column-major
};

class TearVectorIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(TearVectorIdentity, WritesIdentityPattern) {
  const IdentityCase& c = GetParam();
  ArgumentList args;
  args.input({4.0, 5.0, 6.0}).output(3).derivatives(c.rows, c.columns).call_type(3);
  args.call(SU55IF_TEARVECTOR1D);
  const auto elements = args.derivative_elements();
  EXPECT_EQ(std::vector<double>(elements.begin(), elements.end()), c.elements);
  EXPECT_EQ(args.out(kY, 1), kUntouched);
  EXPECT_TRUE(args.guards_intact());
}

// For 2 by 3 the columns are (1, 0), (0, 1) and (0, 0), hence 1, 0, 0, 1, 0, 0. In the 4 by 1 case
// the block has more rows than the vector has elements.
INSTANTIATE_TEST_SUITE_P(Shapes, TearVectorIdentity,
                         ::testing::Values(IdentityCase{3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
                                           IdentityCase{3, 2, {1, 0, 0, 0, 1, 0}},
                                           IdentityCase{2, 3, {1, 0, 0, 1, 0, 0}},
                                           IdentityCase{1, 1, {1}},
                                           IdentityCase{4, 1, {1, 0, 0, 0}}),
                         [](const auto& info) { return shape_name(info.param); });

// The length comes from input_sizes alone; output_sizes is not read.
TEST(TearVector, LengthComesFromInputSizes) {
  ArgumentList args;
  args.input({1.0, 2.0, 3.0}).output(3).output_size(kY, 1).input_size(kX, 2).call_type(0);
  args.call(SU55IF_TEARVECTOR1D);
  EXPECT_EQ(args.out(kY, 1), 1.0);
  EXPECT_EQ(args.out(kY, 2), 2.0);
  EXPECT_EQ(args.out(kY, 3), kUntouched);
}

TEST(TearVector, NonPositiveLengthCopiesNothingButStillWritesDerivatives) {
  for (Integer n : {Integer{0}, Integer{-1}, std::numeric_limits<Integer>::min()}) {
    ArgumentList args;
    args.input({1.0, 2.0}).output(2).input_size(kX, n).derivatives(2, 2).call_type(4);
    args.call(SU55IF_TEARVECTOR1D);
    EXPECT_EQ(args.out(kY, 1), kUntouched);
    EXPECT_EQ(args.out(kY, 2), kUntouched);
    EXPECT_EQ(args.derivative(1, 1), 1.0);
    EXPECT_EQ(args.derivative(2, 1), 0.0);
    EXPECT_TRUE(args.guards_intact());
  }
}

// Call types without a meaning for the tear procedures write nothing at all.
TEST(TearProcedures, InitialisationAndUnknownCallTypesWriteNothing) {
  for (double call_type : {1.0, 2.0}) {
    for (su55_procedure* procedure : {SU55IF_TEARSCALAR, SU55IF_TEARVECTOR1D}) {
      ArgumentList args;
      args.input(3.0).output().derivatives(1, 1).call_type(call_type);
      args.call(procedure);
      EXPECT_EQ(args.out(kY), kUntouched);
      EXPECT_EQ(args.derivative(1, 1), kUntouched);
      EXPECT_EQ(args.status(), kStatusUntouched);
    }
  }
}

}  // namespace
