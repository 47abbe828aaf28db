// The method of the natural cubic spline (models/natural_spline.h) on its own: the setup and
// evaluation routines by their by-reference argument lists, bit for bit against the plain
// transcription, the back substitution carried down in parts, the search with a hint, and the
// order of the abscissae the setup tells.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "natural_spline.h"
#include "spline/spline_kernels.h"
#include "spline/spline_reference.h"

namespace {

using su55::spline::Interval;
using su55::testing::ReferenceSpline;

constexpr double kSentinel = -7.125e77;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// A strictly increasing table of n points with uneven steps.
su55::testing::RandomTable table(std::mt19937_64& rng, std::size_t n) {
  return su55::testing::random_table(rng, n, {5.0, 0.001, 3.0, 100.0});
}

// Second derivatives bit for bit, from one point to tables of thousands, odd and even row counts.
TEST(SplineSetup, MatchesThePlainFormulasBitForBit) {
  std::mt19937_64 rng(7);
  for (std::size_t n : {1u, 2u, 3u, 4u, 9u, 2048u, 2049u, 6144u}) {
    const su55::testing::RandomTable t = table(rng, n);
    std::vector<double> y2(n + 2, kSentinel);  // one guard each side
    const std::int64_t count = static_cast<std::int64_t>(n);
    SU55_SPLINESETUP(t.x.data(), t.y.data(), y2.data() + 1, &count);
    const ReferenceSpline reference(t.x, t.y);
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

// The back substitution carried down in parts, as a lookup does when it evaluates upper pieces
// first, gives the whole solve's bits.
TEST(SplineSetup, BackSubstitutionInPartsGivesTheWholeSolve) {
  std::mt19937_64 rng(17);
  for (std::size_t n : {3u, 4u, 17u, 100u, 1001u}) {
    const su55::testing::RandomTable t = table(rng, n);
    const auto count = static_cast<std::int64_t>(n);
    std::vector<double> whole(n);
    std::vector<double> u(n);
    su55::spline::second_derivatives(t.x.data(), t.y.data(), whole.data(), u.data(), count);
    std::vector<double> parts(n);
    su55::spline::eliminate(t.x.data(), t.y.data(), parts.data(), u.data(), count);
    std::int64_t above = count - 1;
    while (above > 1) {
      const std::int64_t below = std::uniform_int_distribution<std::int64_t>(1, above - 1)(rng);
      su55::spline::back_substitute(parts.data(), u.data(), above, below);
      above = below;
    }
    for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(same_bits(parts[i], whole[i])) << n << " " << i;
  }
}

struct OrderCase {
  const char* name;
  std::vector<double> x;
  bool increasing;
};

// Whether the abscissae strictly increase, as the elimination tells it.
TEST(SplineSetup, TellsWhetherTheAbscissaeIncrease) {
  const OrderCase cases[] = {
      {"OnePoint", {1.0}, false},
      {"TwoIncreasing", {1.0, 2.0}, true},
      {"TwoEqual", {1.0, 1.0}, false},
      {"ThreeIncreasing", {0.0, 0.5, 2.0}, true},
      {"RepeatedInside", {0.0, 1.0, 1.0, 2.0, 3.0}, false},
      {"RepeatedLast", {0.0, 1.0, 2.0, 3.0, 3.0}, false},
      {"SwappedPair", {0.0, 2.0, 1.0, 3.0, 4.0, 5.0}, false},
      {"Decreasing", {5.0, 4.0, 3.0, 2.0}, false},
      {"NaNInside", {0.0, 1.0, kNaN, 3.0}, false},
      {"NaNFirst", {kNaN, 1.0, 2.0}, false},
      {"InfinitiesOfOneSign", {0.0, kInf, kInf}, false},
      {"FromMinusInfinity", {-kInf, 0.0, 1.0}, true},
      {"TinySteps", {0.0, 5e-324, 1e-323}, true},
  };
  for (const OrderCase& c : cases) {
    const std::vector<double> y(c.x.size(), 1.0);
    std::vector<double> y2(c.x.size());
    std::vector<double> u(c.x.size());
    EXPECT_EQ(su55::spline::eliminate(c.x.data(), y.data(), y2.data(), u.data(),
                                      static_cast<std::int64_t>(c.x.size())),
              c.increasing)
        << c.name;
  }
  EXPECT_FALSE(su55::spline::eliminate(nullptr, nullptr, nullptr, nullptr, 0));
}

// In an increasing table, the search with any hint finds the bisection's interval, for points on
// the knots, between them, next to them, outside the table and at infinity.
TEST(SplineSearch, AHintedSearchFindsTheBisectionsInterval) {
  std::mt19937_64 rng(29);
  for (std::size_t n : {2u, 3u, 4u, 16u, 100u, 1000u}) {
    const su55::testing::RandomTable t = table(rng, n);
    const auto count = static_cast<std::int64_t>(n);
    std::vector<double> points = {t.x.front() - 1.0, t.x.back() + 1.0, -kInf, kInf};
    for (double knot : t.x) {
      points.push_back(knot);
      points.push_back(std::nextafter(knot, -kInf));
      points.push_back(std::nextafter(knot, kInf));
    }
    std::uniform_int_distribution<std::int64_t> index(-1, count);
    for (double p : points) {
      const Interval expected = su55::spline::interval_of(t.x.data(), count, p);
      for (int k = 0; k < 4; ++k) {
        const std::int64_t klo = index(rng);
        const Interval got = su55::spline::interval_of(t.x.data(), count, p, true, klo);
        ASSERT_EQ(got.klo, expected.klo) << n << " " << p << " hint " << klo;
        ASSERT_EQ(got.khi, expected.khi) << n << " " << p << " hint " << klo;
      }
    }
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
