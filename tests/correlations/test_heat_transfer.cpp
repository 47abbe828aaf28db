// The particle and wall heat-transfer coefficients, called with offsets counted from 0.
#include <gtest/gtest.h>

#include <array>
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
using su55::testing::kUntouched;
using su55::testing::Names;
using su55::testing::names;
using su55::testing::same_bits;

using su55::testing::kNaN;

constexpr const cat::ProcedureSpec& kParticle = cat::row("PESTHTC");
constexpr const cat::ProcedureSpec& kWall = cat::row("PESTHW");
constexpr std::size_t kInputs = kParticle.inputs.size();
static_assert(kWall.inputs.size() == kInputs);
// The flow velocity and the coefficient stand at the same positions in both.
constexpr int kVelocity = cat::input(kParticle, "velocity");
constexpr int kCoefficient = cat::output(kParticle, "h");
static_assert(cat::input(kWall, "velocity") == kVelocity &&
              cat::output(kWall, "hw") == kCoefficient);
// The wall coefficient's input that is never read.
constexpr int kWallUnused = cat::input(kWall, "unused");

// The eight inputs in the order of the arguments (pinned by the rows' test at the end).
using Inputs = std::array<double, kInputs>;

// Calls `procedure` with the eight inputs as eight scalar arguments, offsets counted from 0.
ArgumentList evaluate(su55_procedure* procedure, const Inputs& x, double call_type = 0.0) {
  ArgumentList args;
  for (double value : x) args.input(value);
  args.output().zero_based().derivatives(1, static_cast<Integer>(kInputs)).call_type(call_type);
  args.call(procedure);
  return args;
}

// Reference figures are quoted to eight significant digits or better; half a unit in the sixth
// decimal place covers every one of them.
constexpr double kTolerance = 5e-7;

struct Correlation {
  const char* name;
  su55_procedure* procedure;
  Inputs x;
  double expected;
};

void PrintTo(const Correlation& c, std::ostream* os) {
  *os << c.name;
}

// heat_capacity (the seventh input) at 0.69168567 makes the Prandtl number 0.7, at 0.99168567
// 1 (and P = 23 velocity / 10).
const Correlation kCorrelations[] = {
    {"ParticleReynolds1000", PESTHTC, {1000, 1, 0.5, 1, 1, 1, 0.69168567, 1}, 20.738389},
    {"ParticlePrandtl1", PESTHTC, {1000, 1, 0.5, 1, 1, 1, 0.99168567, 1}, 24.962449},
    {"ParticleReverseFlow", PESTHTC, {-1000, 1, 0.5, 1, 1, 1, 0.69168567, 1}, 20.738389},
    {"ParticleNoFlow", PESTHTC, {0, 1, 0.5, 1, 1, 1, 0.69168567, 1}, 2.0000120037},
    {"WallInsideClamp", PESTHW, {10, 1, 1, 1, 1, 1, 0.99168567, 1}, 6.6302977},
    {"WallRaisedToLowerBound", PESTHW, {1, 1, 1, 1, 1, 1, 0.99168567, 1}, 4.4637945},
    {"WallCutToUpperBound", PESTHW, {10000, 1, 1, 1, 1, 1, 0.99168567, 1}, 129.891956},
    {"WallReverseFlow", PESTHW, {-10, 1, 1, 1, 1, 1, 0.99168567, 1}, 6.6302977},
};

class Correlations : public ::testing::TestWithParam<Correlation> {};

TEST_P(Correlations, GiveTheReferenceCoefficientAndStatusOne) {
  const Correlation& c = GetParam();
  const ArgumentList args = evaluate(c.procedure, c.x);
  EXPECT_NEAR(args.out(kCoefficient), c.expected, kTolerance);
  EXPECT_EQ(args.status(), su55::kStatusSuccess);
  EXPECT_TRUE(args.guards_intact());
}

// Any call type computes the output; no derivative is written.
TEST_P(Correlations, EveryCallTypeComputesAndWritesNoDerivative) {
  const Correlation& c = GetParam();
  const double reference = evaluate(c.procedure, c.x).out(kCoefficient);
  for (double call_type : {1.0, 3.0, 4.0, 2.0, -1.0, kNaN}) {
    const ArgumentList args = evaluate(c.procedure, c.x, call_type);
    EXPECT_TRUE(same_bits(args.out(kCoefficient), reference)) << call_type;
    for (double element : args.derivative_elements()) EXPECT_EQ(element, kUntouched);
    EXPECT_EQ(args.status(), su55::kStatusSuccess);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Correlations, ::testing::ValuesIn(kCorrelations), CaseName{});

// The sign of the flow plays no part: the results agree to the bit.
TEST(HeatTransfer, ReverseFlowGivesTheSameBits) {
  for (su55_procedure* procedure : {PESTHTC, PESTHW}) {
    const Inputs forward{37.5, 1.25, 0.75, 2.0, 1.5, 0.8, 0.4, 0.6};
    Inputs reverse = forward;
    reverse[kVelocity - 1] = -reverse[kVelocity - 1];
    EXPECT_TRUE(same_bits(evaluate(procedure, forward).out(kCoefficient),
                          evaluate(procedure, reverse).out(kCoefficient)));
  }
}

// As its row says: the input is not read.
TEST(HeatTransfer, WallCoefficientDoesNotReadInput2) {
  EXPECT_FALSE(kWall.inputs[kWallUnused - 1].read);
  const Inputs x{10, 1, 1, 1, 1, 1, 0.99168567, 1};
  const double reference = evaluate(PESTHW, x).out(kCoefficient);
  for (double input2 : {0.0, -1e300, kNaN, std::numeric_limits<double>::infinity()}) {
    Inputs changed = x;
    changed[kWallUnused - 1] = input2;
    EXPECT_TRUE(same_bits(evaluate(PESTHW, changed).out(kCoefficient), reference)) << input2;
  }
}

// Inputs are not tested: a zero divisor or a negative base under a root or power gives an infinite
// or not-a-number coefficient, stored as it comes, with status 1.
TEST(HeatTransfer, DegenerateInputsGiveNonFiniteResultsWithStatusOne) {
  struct Degenerate {
    const char* name;
    su55_procedure* procedure;
    Inputs x;
  };
  const Degenerate cases[] = {
      {"ParticleZeroRadius", PESTHTC, {1000, 1, 0, 1, 1, 1, 0.69168567, 1}},
      {"ParticleNegativePrandtl", PESTHTC, {1000, 1, 0.5, 1, 1, 1, -1, 1}},
      {"ParticleNotANumber", PESTHTC, {kNaN, 1, 0.5, 1, 1, 1, 0.69168567, 1}},
      {"WallZeroLength", PESTHW, {10, 1, 0, 1, 1, 1, 0.99168567, 1}},
      {"WallNotANumber", PESTHW, {10, 1, 1, 1, 1, 1, 0.99168567, kNaN}},
  };
  for (const Degenerate& c : cases) {
    const ArgumentList args = evaluate(c.procedure, c.x);
    EXPECT_FALSE(std::isfinite(args.out(kCoefficient))) << c.name;
    EXPECT_EQ(args.status(), su55::kStatusSuccess) << c.name;
  }
}

// Offsets count from 0: offset 0 is the first element. Only the first seven arguments are read,
// so the other seven may be null.
TEST(HeatTransfer, OffsetZeroIsTheFirstElementAndOnlySevenArgumentsAreRead) {
  struct Layout {
    su55_procedure* procedure;
    double expected;
  };
  for (const auto& [procedure, expected] :
       {Layout{PESTHTC, 20.738389}, Layout{PESTHW, 6.6302977}}) {
    // The eight inputs in reverse order, the first one at element 0.
    constexpr int n = static_cast<int>(kInputs);
    double inputs[n];
    const Inputs x = procedure == PESTHTC ? Inputs{1000, 1, 0.5, 1, 1, 1, 0.69168567, 1}
                                          : Inputs{10, 1, 1, 1, 1, 1, 0.99168567, 1};
    std::int64_t input_offsets[n];
    for (int k = 0; k < n; ++k) {
      input_offsets[k] = k == 0 ? 0 : n - k;
      inputs[input_offsets[k]] = x[k];
    }
    double outputs[3] = {kUntouched, kUntouched, kUntouched};
    std::int64_t output_offsets[1] = {0};
    std::int64_t input_sizes[n] = {};
    std::int64_t output_sizes[1] = {};
    std::int64_t status = -99;
    procedure(inputs, input_sizes, outputs, output_sizes, input_offsets, output_offsets, &status,
              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NEAR(outputs[0], expected, kTolerance);
    EXPECT_EQ(outputs[1], kUntouched);
    EXPECT_EQ(status, su55::kStatusSuccess);
  }
}

// Where hosts put the arguments: the tables above list the inputs in this order.
TEST(HeatTransferRows, ArgumentsWhereHostsPutThem) {
  EXPECT_EQ(names(kParticle.inputs),
            (Names{"velocity", "density", "particle_radius", "flux_factor", "flux_divisor",
                   "viscosity", "heat_capacity", "thermal_conductivity"}));
  EXPECT_EQ(names(kParticle.outputs), Names{"h"});
  EXPECT_EQ(names(kWall.inputs),
            (Names{"velocity", "unused", "length", "correction_numerator", "correction_denominator",
                   "density", "heat_capacity", "thermal_conductivity"}));
  EXPECT_EQ(names(kWall.outputs), Names{"hw"});
}

}  // namespace
