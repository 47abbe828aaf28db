// The spline lookup against an independent natural cubic spline (GSL's), on random strictly
// increasing tables of 3 to 200 points.
#include <gsl/gsl_errno.h>
#include <gsl/gsl_interp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "spline/spline_reference.h"
#include "support/argument_list.h"

namespace {

using su55::Integer;
using su55::testing::ArgumentList;

using Table = su55::testing::RandomTable;

struct InterpDeleter {
  void operator()(gsl_interp* p) const { gsl_interp_free(p); }
};

class SplineOracle : public ::testing::Test {
 protected:
  static constexpr int kTables = 300;
  static constexpr int kQueries = 25;
  std::mt19937_64 rng_{0x5eed5eedULL};

  Table table() {
    const std::size_t n = std::uniform_int_distribution<std::size_t>(3, 200)(rng_);
    return su55::testing::random_table(rng_, n, {10.0, 0.05, 1.0, 1.0});
  }

  // The procedure's result for one query: output 1 for call type 0, the derivative column for 3.
  static double lookup(const Table& t, double q, double call_type) {
    ArgumentList args;
    const Integer n = static_cast<Integer>(t.x.size());
    args.input(t.x).input(t.y).input(q).output().derivatives(1, 2 * n + 1).call_type(call_type);
    args.call(SU55IF_CBCSPLN);
    EXPECT_TRUE(args.guards_intact());
    EXPECT_EQ(args.status(), su55::testing::kStatusUntouched);
    return call_type == 0 ? args.out(1) : args.derivative(1, 2 * n + 1);
  }
};

// Values inside the table agree to about 1e-12 of the ordinates' scale: both solve the same
// well-conditioned (diagonally dominant) tridiagonal system, only in different orders.
TEST_F(SplineOracle, ValuesAgreeWithAnIndependentNaturalSpline) {
  gsl_set_error_handler_off();
  for (int k = 0; k < kTables; ++k) {
    const Table t = table();
    std::unique_ptr<gsl_interp, InterpDeleter> interp(
        gsl_interp_alloc(gsl_interp_cspline, t.x.size()));
    ASSERT_EQ(gsl_interp_init(interp.get(), t.x.data(), t.y.data(), t.x.size()), GSL_SUCCESS);
    double scale = 0.0;
    for (double v : t.y) scale = std::max(scale, std::abs(v));
    std::uniform_real_distribution<double> query(t.x.front(), t.x.back());
    for (int j = 0; j < kQueries; ++j) {
      const double q = query(rng_);
      const double expected = gsl_interp_eval(interp.get(), t.x.data(), t.y.data(), q, nullptr);
      EXPECT_NEAR(lookup(t, q, 0), expected, 1e-12 * scale) << "n " << t.x.size() << " q " << q;
    }
  }
}

// The derivative of call type 3 is a difference quotient with step 1e-06, so it can agree with
// the exact derivative only as far as three errors allow:
//  - truncation: the second-order schemes are off by at most (1e-06)^2 / 3 times the largest
//    third derivative of a piece (central differences by a sixth of that);
//  - rounding of the values: each evaluation is good to a few ulp of the spline's magnitude M,
//    and the coefficients (3, 4, 1) weigh eight of them, divided by 2e-06;
//  - rounding of the shifted points q +- 1e-06, q +- 2e-06: each is off by up to half an ulp of
//    q, which moves the quotient by up to 8 half-ulps of q times |f'| / 2e-06.
// The tolerance is the sum of the three bounds with a factor 4 of margin (16 ulp per
// evaluation); with steps of 0.05 to 1 and ordinates in [-1, 1] it comes to about 1e-7.
TEST_F(SplineOracle, DerivativeAgreesToTheDifferenceStepsAccuracy) {
  gsl_set_error_handler_off();
  for (int k = 0; k < kTables; ++k) {
    const Table t = table();
    const std::size_t n = t.x.size();
    std::unique_ptr<gsl_interp, InterpDeleter> interp(gsl_interp_alloc(gsl_interp_cspline, n));
    ASSERT_EQ(gsl_interp_init(interp.get(), t.x.data(), t.y.data(), n), GSL_SUCCESS);

    double third = 0.0;  // the largest |f'''| of a piece: the jump of f'' over the piece's width
    double magnitude = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      const double lo =
          gsl_interp_eval_deriv2(interp.get(), t.x.data(), t.y.data(), t.x[i], nullptr);
      const double hi =
          gsl_interp_eval_deriv2(interp.get(), t.x.data(), t.y.data(), t.x[i + 1], nullptr);
      third = std::max(third, std::abs(hi - lo) / (t.x[i + 1] - t.x[i]));
    }
    for (double v : t.y) magnitude = std::max(magnitude, std::abs(v));
    magnitude *= 2.0;  // the spline may overshoot its ordinates
    constexpr double eps = std::numeric_limits<double>::epsilon();

    std::uniform_real_distribution<double> query(t.x.front(), t.x.back());
    std::vector<double> queries = {t.x.front(), t.x.back(), t.x[n / 2], t.x.front() + 0.5e-06,
                                   t.x.back() - 0.5e-06};
    for (int j = 0; j < kQueries; ++j) queries.push_back(query(rng_));
    for (double q : queries) {
      const double expected =
          gsl_interp_eval_deriv(interp.get(), t.x.data(), t.y.data(), q, nullptr);
      const double truncation = 1e-12 / 3.0 * third;
      const double values = 8.0 * (16.0 * eps * magnitude) / 2e-06;
      const double points = 8.0 * (eps * std::abs(q)) * std::abs(expected) / 2e-06;
      const double tolerance = 4.0 * (truncation + values + points);
      EXPECT_NEAR(lookup(t, q, 3), expected, tolerance) << "n " << n << " q " << q;
    }
  }
}

}  // namespace
