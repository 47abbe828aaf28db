// The setup and evaluation kernels by their own by-reference argument lists.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "spline.h"
#include "spline/spline_reference.h"

namespace {

using su55::testing::ReferenceSpline;

constexpr double kSentinel = -7.125e77;

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Second derivatives bit for bit, with tables on both sides of the automatic-storage size.
TEST(SplineSetup, MatchesThePlainFormulasBitForBit) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> step(0.001, 3.0);
  std::uniform_real_distribution<double> ordinate(-100.0, 100.0);
  const std::size_t automatic = su55::spline::kAutomaticPoints;
  for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4},
                        std::size_t{9}, automatic, automatic + 1, 3 * automatic}) {
    std::vector<double> x(n);
    std::vector<double> y(n);
    double position = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      x[i] = position;
      y[i] = ordinate(rng);
      position += step(rng);
    }
    std::vector<double> y2(n + 2, kSentinel);  // one guard each side
    const std::int64_t count = static_cast<std::int64_t>(n);
    SU55_SPLINESETUP(x.data(), y.data(), y2.data() + 1, &count);
    const ReferenceSpline reference(x, y);
    const std::vector<double>& expected = reference.second_derivatives();
    for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(same_bits(y2[i + 1], expected[i])) << n;
    EXPECT_EQ(y2[0], kSentinel);
    EXPECT_EQ(y2[n + 1], kSentinel);
    EXPECT_EQ(y2[1], 0.0);
    EXPECT_EQ(y2[n], 0.0);
  }
}

TEST(SplineSetup, NonPositiveCountTouchesNothing) {
  const double x[1] = {1.0};
  const double y[1] = {2.0};
  for (std::int64_t n :
       {std::int64_t{0}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min()}) {
    double y2[2] = {kSentinel, kSentinel};
    SU55_SPLINESETUP(x, y, y2, &n);
    EXPECT_EQ(y2[0], kSentinel);
    EXPECT_EQ(y2[1], kSentinel);
  }
}

struct EvaluationCase {
  std::int64_t n;
  double q;
  std::int64_t found;
  double value;
};

TEST(SplineValue, FoundFlagAndValue) {
  const double x[4] = {0.0, 1.0, 1.0, 2.0};
  const double y[4] = {3.0, 4.0, 5.0, 6.0};
  const double y2[4] = {0.0, 0.0, 0.0, 0.0};
  const EvaluationCase cases[] = {
      {4, 0.5, 1, 3.5},                     // linear piece (zero second derivatives)
      {4, 1.0, 1, 5.0},                     // a knot takes the interval to its right: [1, 2]
      {4, 1.5, 1, 5.5},  {1, 0.0, 0, 0.0},  // one point: zero width
      {0, 0.5, 0, 0.0},                     // no points: nothing is read
      {-3, 0.5, 0, 0.0}, {std::numeric_limits<std::int64_t>::min(), 0.5, 0, 0.0},
      {3, 1.5, 0, 0.0},  // [x[2], x[3]] = [1, 1] has zero width
  };
  for (const EvaluationCase& c : cases) {
    double value = kSentinel;
    std::int64_t found = -5;
    SU55_SPLINEVALUE(x, y, y2, &c.n, &c.q, &value, &found);
    EXPECT_EQ(found, c.found) << c.n << " " << c.q;
    EXPECT_EQ(value, c.value) << c.n << " " << c.q;
  }
}

}  // namespace
