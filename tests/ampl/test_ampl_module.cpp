// The imported-function module as a solver and as Pyomo host it: what it registers, its values and
// derivative rows against the library's own calls, its gradients and Hessians against independent
// exact references, its errors, its warnings, the partials it is told are unused, several threads
// at once, and a process that also binds the shared library.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "module_host.h"
#include "procedure_catalogue.h"
#include "reference.h"
#include "su55/host_binding.h"
#include "support/argument_list.h"
#include "support/handlers.h"
#include "support/linked_procedures.h"

namespace su55::ampl_test {
namespace {

namespace catalogue = su55::catalogue;
using testing::lay_out;
using testing::linked_procedure;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The valve table of the demo.
const std::vector<double> kValveX = {0, 20, 40, 60, 80, 100};
const std::vector<double> kValveY = {0, 0.08, 0.25, 0.5, 0.78, 1};

std::vector<double> spline_args(const std::vector<double>& x, const std::vector<double>& y,
                                double q) {
  std::vector<double> args = x;
  args.insert(args.end(), y.begin(), y.end());
  args.push_back(q);
  return args;
}

// A sample of a gas flow through a bed of millimetre particles, in the correlations' units.
const std::vector<double> kGasParticle = {0.2, 40.0, 1e-3, 1.0, 1.0, 6.2e-4, 0.029, 2.6e-5};
const std::vector<double> kGasWall = {0.2, 0.0, 0.5, 1.0, 1.0, 40.0, 0.029, 2.6e-5};

// The procedure behind a function: its catalogue row.
const catalogue::ProcedureSpec& row_of(const std::string& function) {
  for (const catalogue::ProcedureSpec& p : catalogue::procedures()) {
    std::string name = "su55_";
    for (char c : p.short_name()) name += static_cast<char>(std::tolower(c));
    if (name == function) return p;
  }
  throw std::invalid_argument(function);
}

// The library's own call of the function's procedure: the arguments split into the procedure's
// input arguments (vectors as long as (count - scalars) / vectors), call type 4, or 0 and then 3
// on the settled output cell where the row's derivatives read it. Returns value and row 1.
struct LibraryResult {
  double value = 0;
  std::vector<double> row;
  Integer status = 0;
};
LibraryResult library_call(const std::string& function, const std::vector<double>& args) {
  const catalogue::ProcedureSpec& p = row_of(function);
  int vectors = 0;
  for (const auto& a : p.inputs) vectors += a.kind == catalogue::ValueKind::kVector;
  const int n =
      vectors == 0 ? 1 : static_cast<int>(args.size() + vectors - p.inputs.size()) / vectors;
  std::vector<std::vector<double>> numbers;
  std::size_t at = 0;
  for (const auto& a : p.inputs) {
    const std::size_t size = a.kind == catalogue::ValueKind::kVector ? n : 1;
    numbers.emplace_back(args.begin() + static_cast<std::ptrdiff_t>(at),
                         args.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  auto l = lay_out(p, numbers);
  su55_procedure* procedure = linked_procedure(p.name);
  l.args.status(0);
  if (p.derivatives_read_outputs) {
    l.args.call_type(0).call(procedure);
    l.args.call_type(3).call(procedure);
  } else {
    l.args.call_type(p.writes_derivatives() ? 4 : 0).call(procedure);
  }
  LibraryResult r{l.args.out(1), {}, l.args.status()};
  if (p.writes_derivatives())
    for (Integer j = 1; j <= l.layout.derivative_columns; ++j)
      r.row.push_back(l.args.derivative(1, j));
  return r;
}

bool same(double a, double b) {
  return testing::same_bits(a, b);
}

CallOptions options(bool gradient, bool hessian, std::vector<char> dig = {},
                    double unwritten = 0.0) {
  CallOptions o;
  o.gradient = gradient;
  o.hessian = hessian;
  o.dig = std::move(dig);
  o.unwritten = unwritten;
  return o;
}

// ---- What is registered ---------------------------------------------------------------------

TEST(AmplModule, RegistersTheStatelessProceduresWithTheirArgumentCounts) {
  const ModuleHost host;
  struct Expected {
    const char* name;
    int nargs;
  };
  // Fixed counts, and -(m + 1) for "at least m": the spline 2n + 1 (n >= 1), the fractions k and
  // n values (n >= 1).
  const Expected expected[] = {{"su55_krcalc", 4},   {"su55_kr1calc", 4},   {"su55_kr2calc", 4},
                               {"su55_cbcspln", -4}, {"su55_fraccalc", -3}, {"su55_splim", 3},
                               {"su55_pesthtc", 8},  {"su55_pesthw", 8}};
  ASSERT_EQ(host.functions().size(), std::size(expected));
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const auto f = host.functions().find(e.name);
    ASSERT_NE(f, host.functions().end());
    EXPECT_EQ(f->second.nargs, e.nargs);
    EXPECT_EQ(f->second.type, FUNCADD_REAL_VALUED);
  }
}

// ---- Values and the library's rows ----------------------------------------------------------

struct Point {
  const char* function;
  std::vector<double> args;
};

const std::vector<Point>& library_points() {
  static const std::vector<Point> points = {
      {"su55_krcalc", {1, 2, 3, 7}},
      {"su55_krcalc", {3, 2, 1, 7}},
      {"su55_krcalc", {5, 1.2, 1, 2}},
      {"su55_krcalc", {1, 5, 5.5, 1}},
      {"su55_krcalc", {2, 2, 1, 7}},
      {"su55_kr1calc", {1, 2, 3, 7}},
      {"su55_kr1calc", {1, 2, 1.5, 7}},
      {"su55_kr2calc", {1, 2, 3, 2}},
      {"su55_kr2calc", {5, 1.2, 1, 40}},
      {"su55_kr2calc", {1, 2, 3, 0}},
      {"su55_cbcspln", spline_args(kValveX, kValveY, 35)},
      {"su55_cbcspln", spline_args(kValveX, kValveY, 60)},
      {"su55_cbcspln", spline_args(kValveX, kValveY, 0)},
      {"su55_cbcspln", spline_args(kValveX, kValveY, 100)},
      {"su55_cbcspln", spline_args({1, 2}, {3, 5}, 1.25)},
      {"su55_splim", {0.5, 0, 1}},
      {"su55_splim", {-1, 0, 1}},
      {"su55_splim", {2, 0, 1}},
      {"su55_splim", {0.5, 1, 0}},
      {"su55_pesthtc", {1000, 1, 0.5, 1, 1, 1, 0.69168567, 1}},
      {"su55_pesthtc", kGasParticle},
      {"su55_pesthw", {10, 0, 1, 1, 1, 1, 0.99168567, 1}},
      {"su55_pesthw", kGasWall},
  };
  return points;
}

TEST(AmplModule, ValuesAndDerivativeRowsAreTheLibrarysOwn) {
  const ModuleHost host;
  for (const Point& p : library_points()) {
    SCOPED_TRACE(std::string(p.function) + " at point " + std::to_string(p.args[0]));
    const Evaluation e = host.call(p.function, p.args);
    const LibraryResult r = library_call(p.function, p.args);
    ASSERT_FALSE(e.error) << *e.error;
    EXPECT_TRUE(same(e.value, r.value)) << e.value << " " << r.value;
    // Where the library gives the row, the gradient is that row bit for bit.
    for (std::size_t j = 0; j < r.row.size(); ++j)
      EXPECT_TRUE(same(e.gradient[j], r.row[j])) << "column " << j + 1;
    // A value call alone gives the same value.
    const Evaluation v = host.call(p.function, p.args, options(false, false));
    EXPECT_TRUE(same(v.value, r.value));
  }
}

TEST(AmplModule, SplimsRowIsTheOneOfAHostThatCalledForValuesFirst) {
  const ModuleHost host;
  // Below and above the band: the output settled on the limit, the chord slope is 0 and the
  // limit's partial 1.
  EXPECT_EQ(host.call("su55_splim", {-1, 0, 1}).gradient, (std::vector<double>{0, 1, 0}));
  EXPECT_EQ(host.call("su55_splim", {2, 0, 1}).gradient, (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(host.call("su55_splim", {0.5, 0, 1}).gradient, (std::vector<double>{1, 0, 0}));
}

TEST(AmplModule, FractionsSelectTheirElementAndHaveNoPartialInIt) {
  const ModuleHost host;
  const Evaluation e = host.call("su55_fraccalc", {2, -1, 3});
  EXPECT_EQ(e.value, 0.75);
  EXPECT_EQ(e.gradient[0], 0.0);
  // y_2 = |x_2| / (|x_1| + |x_2|): d/dx_1 = -sgn(x_1) y_2 / S = 0.1875, d/dx_2 = y_1 / S.
  EXPECT_DOUBLE_EQ(e.gradient[1], 0.1875);
  EXPECT_DOUBLE_EQ(e.gradient[2], 0.0625);
  EXPECT_EQ(host.call("su55_fraccalc", {1, 5}).value, 1.0);
}

// ---- Gradients and Hessians against exact references -----------------------------------------

struct Reference {
  const char* function;
  Formula formula;  // null for the spline
  std::vector<std::vector<double>> points;
  double gradient_bound;  // the largest error allowed, relative to the largest partial
  double hessian_bound;   // likewise, relative to the largest second partial
};

// The errors are measured in relative variables, where they do not depend on the arguments'
// units: the gradient as x_j df/dx_j and the Hessian as x_i x_j d2f/dx_i dx_j (x_j taken as 1
// where it is 0), each error relative to the largest such element of the reference or to |f|,
// whichever is larger.
double scale_of(const std::vector<double>& x, std::size_t j) {
  return x[j] != 0.0 ? std::fabs(x[j]) : 1.0;
}
double hessian_error(const Evaluation& e, const Derivatives& d, const std::vector<double>& x) {
  const std::size_t m = x.size();
  Long largest = std::fabs(d.value), error = 0;
  for (std::size_t j = 0; j < m; ++j) {
    for (std::size_t i = 0; i <= j; ++i) {
      const Long s = scale_of(x, i) * scale_of(x, j);
      largest = std::max(largest, std::fabs(d.h(i, j)) * s);
      error = std::max(error, std::fabs(static_cast<Long>(e.hessian[upper(i, j)]) - d.h(i, j)) * s);
    }
  }
  return static_cast<double>(error / (largest > 0 ? largest : 1));
}
double gradient_error(const Evaluation& e, const Derivatives& d, const std::vector<double>& x) {
  Long largest = std::fabs(d.value), error = 0;
  for (std::size_t j = 0; j < x.size(); ++j) {
    largest = std::max(largest, std::fabs(d.gradient[j]) * scale_of(x, j));
    error = std::max(error,
                     std::fabs(static_cast<Long>(e.gradient[j]) - d.gradient[j]) * scale_of(x, j));
  }
  return static_cast<double>(error / (largest > 0 ? largest : 1));
}

TEST(AmplModule, GradientsAndHessiansMatchExactReferences) {
  const ModuleHost host;
  const std::vector<Reference> references = {
      {"su55_krcalc",
       ramp,
       {{1, 2, 3, 7},
        {3, 2, 1, 7},
        {5, 1.2, 1, 2},
        {1, 5, 5.5, 1},
        {10, 2, 1.5, 3},
        // The pressures fifty times Pstart - Pbound: the differences' error grows as its square.
        {100, 99, 98, 1}},
       1e-15,
       1e-6},
      {"su55_kr1calc", ramp, {{1, 2, 3, 7}, {5, 1.2, 1, 2}, {1, 5, 5.5, 1}}, 1e-15, 1e-9},
      {"su55_kr2calc",
       ramp2,
       {{1, 2, 3, 2}, {5, 1.2, 1, 40}, {1, 5, 5.5, 40}, {4, 3, 1, 2}},
       1e-15,
       1e-9},
      {"su55_pesthtc",
       particle_coefficient,
       {{1000, 1, 0.5, 1, 1, 1, 0.69168567, 1},
        {1000, 1, 0.5, 1, 1, 1, 0.99168567, 1},
        kGasParticle,
        {2.0, 30.0, 2e-3, 1.0, 1.2, 6e-4, 0.035, 3e-5}},
       1e-9,
       1e-6},
      {"su55_pesthw",
       wall_coefficient,
       {{10, 0, 1, 1, 1, 1, 0.99168567, 1},
        {1, 0, 1, 1, 1, 1, 0.99168567, 1},
        kGasWall,
        {3.0, 0.0, 0.3, 2.0, 1.5, 35.0, 0.03, 2.8e-5}},
       1e-9,
       1e-6},
      {"su55_fraccalc",
       fraction,
       {{2, -1, 3}, {1, 0.2, 0.3, 0.5}, {3, 1, -2, 3, -4}},
       1e-15,
       1e-14},
  };
  for (const Reference& r : references) {
    double worst_gradient = 0, worst_hessian = 0;
    for (const std::vector<double>& x : r.points) {
      SCOPED_TRACE(std::string(r.function) + " at " + std::to_string(x[0]));
      const Evaluation e = host.call(r.function, x);
      ASSERT_FALSE(e.error) << *e.error;
      const Derivatives d = differentiate(r.formula, x);
      EXPECT_NEAR(e.value, static_cast<double>(d.value),
                  1e-14 * std::fabs(static_cast<double>(d.value)));
      worst_gradient = std::max(worst_gradient, gradient_error(e, d, x));
      worst_hessian = std::max(worst_hessian, hessian_error(e, d, x));
    }
    std::printf(
        "accuracy %-14s gradient %.2e  Hessian %.2e  (largest error over %zu points, in "
        "relative variables)\n",
        r.function, worst_gradient, worst_hessian, r.points.size());
    EXPECT_LE(worst_gradient, r.gradient_bound) << r.function;
    EXPECT_LE(worst_hessian, r.hessian_bound) << r.function;
  }
}

TEST(AmplModule, SplineHessianIsTheSplinesSecondDerivative) {
  const ModuleHost host;
  struct Table {
    std::vector<double> x, y;
    std::vector<double> queries;
  };
  const std::vector<Table> tables = {
      {kValveX, kValveY, {0, 5, 19.999, 20, 35, 60, 77.7, 100}},
      {{0.1, 0.35, 0.4, 1.7, 2.0, 3.3, 4.1},
       {1.5, -0.2, 0.3, 2.2, 1.0, -1.4, 0.6},
       {0.1, 0.37, 1.0, 2.0, 3.9, 4.1}},
      {{1, 2}, {3, 5}, {1, 1.5, 2}},
      {{-1e3, -10, 0, 250, 1e4}, {7, 3, -2, 40, 41}, {-999, -5, 100, 9999}},
  };
  double worst_slope = 0, worst_curvature = 0;
  for (const Table& t : tables) {
    const Spline reference(t.x, t.y);
    // The scale of a second derivative on the table: its largest at a knot, or the ordinates'
    // range over the span squared for a straight line.
    Long scale = 0, low = t.y[0], high = t.y[0];
    for (std::size_t i = 0; i < t.x.size(); ++i) {
      scale = std::max(scale, std::fabs(reference.m[i]));
      low = std::min<Long>(low, t.y[i]);
      high = std::max<Long>(high, t.y[i]);
    }
    const Long span = t.x.back() - t.x.front();
    scale = std::max(scale, (high - low) / (span * span));
    for (double q : t.queries) {
      SCOPED_TRACE("q = " + std::to_string(q));
      const std::vector<double> args = spline_args(t.x, t.y, q);
      const Evaluation e = host.call("su55_cbcspln", args);
      ASSERT_FALSE(e.error) << *e.error;
      const Spline::Point r = reference.at(q);
      const std::size_t qi = args.size() - 1;
      // The table columns are zero, as the library defines them, in both derivatives.
      for (std::size_t j = 0; j < qi; ++j) {
        EXPECT_EQ(e.gradient[j], 0.0);
        for (std::size_t i = 0; i <= j; ++i) EXPECT_EQ(e.hessian[upper(i, j)], 0.0);
        EXPECT_EQ(e.hessian[upper(j, qi)], 0.0);
      }
      // The slope is the library's difference quotient; the second derivative that of the
      // piece's cubic, relative to the table's largest second derivative.
      const Long slope_scale = std::max(std::fabs(r.slope), scale * (t.x.back() - t.x.front()));
      worst_slope = std::max(
          worst_slope, static_cast<double>(std::fabs(e.gradient[qi] - r.slope) / slope_scale));
      worst_curvature =
          std::max(worst_curvature,
                   static_cast<double>(std::fabs(e.hessian[upper(qi, qi)] - r.curvature) / scale));
    }
  }
  std::printf(
      "accuracy %-14s gradient %.2e  Hessian %.2e  (relative to the table's largest "
      "second derivative)\n",
      "su55_cbcspln", worst_slope, worst_curvature);
  EXPECT_LE(worst_slope, 1e-7);
  EXPECT_LE(worst_curvature, 1e-11);
}

TEST(AmplModule, LimiterHessianIsZero) {
  const ModuleHost host;
  for (const std::vector<double>& x : {std::vector<double>{0.5, 0, 1}, {-1, 0, 1}, {2, 0, 1}}) {
    const Evaluation e = host.call("su55_splim", x, options(true, true, {}, kNaN));
    EXPECT_EQ(e.hessian, std::vector<double>(6, 0.0));
  }
}

// ---- Errors ---------------------------------------------------------------------------------

// The first line of a catalogue message, formatted as the library prints it.
std::string first_line(const catalogue::MessageSpec& m, double value = 0) {
  const std::string format(m.text.substr(0, m.text.find('\n')));
  char text[300];
  std::snprintf(text, sizeof text, format.c_str(), value);
  return text;
}

struct ErrorCase {
  const char* what;
  const char* function;
  std::vector<double> args;
  std::string error;
  bool gradient = true;
};

TEST(AmplModule, ErrorsAreDefinedAndNothingReachesTheSolversOutput) {
  ModuleHost host;
  const std::vector<ErrorCase> cases = {
      {"too few",
       "su55_krcalc",
       {1, 2, 3},
       "4 arguments (Pstart, Pend, Pbound, stage) expected, 3 given"},
      {"too many", "su55_splim", {1, 2, 3, 4}, "3 arguments (v, lo, hi) expected, 4 given"},
      {"no table",
       "su55_cbcspln",
       {1},
       "2n + 1 arguments (x1..xn, y1..yn, q) with n >= 1 expected, 1 given"},
      {"uneven table",
       "su55_cbcspln",
       {1, 2, 3, 4},
       "2n + 1 arguments (x1..xn, y1..yn, q) with n >= 1 expected, 4 given"},
      {"no values",
       "su55_fraccalc",
       {1},
       "n + 1 arguments (k, x1..xn) with n >= 1 expected, 1 given"},
      {"NaN scalar", "su55_krcalc", {1, kNaN, 3, 7}, "argument 2 (Pend) is not a number"},
      // The spline's NaN abscissa, ordinate and query: each found once the lookup has failed or
      // given NaN.
      {"NaN abscissa", "su55_cbcspln", {0, kNaN, 0, 1, 0.5}, "argument 2 (x2) is not a number"},
      {"NaN ordinate",
       "su55_cbcspln",
       {0, 1, 2, 0, kNaN, 1, 1.5},
       "argument 5 (y2) is not a number"},
      {"NaN ordinate, value only",
       "su55_cbcspln",
       {0, 1, 2, 0, kNaN, 1, 0.5},
       "argument 5 (y2) is not a number",
       false},
      {"NaN query", "su55_cbcspln", {0, 1, 0, 1, kNaN}, "argument 5 (q) is not a number"},
      {"NaN in the fractions", "su55_fraccalc", {1, 1, kNaN}, "argument 3 (x2) is not a number"},
      {"NaN index", "su55_fraccalc", {kNaN, 1}, "argument 1 (k) is not a number"},
      {"index past the end",
       "su55_fraccalc",
       {3, 1, 2},
       "element index k = 3 is not a whole number from 1 to 2"},
      {"index 0",
       "su55_fraccalc",
       {0, 1, 2},
       "element index k = 0 is not a whole number from 1 to 2"},
      {"fractional index",
       "su55_fraccalc",
       {1.5, 1, 2},
       "element index k = 1.5 is not a whole number from 1 to 2"},
      {"ramp below", "su55_krcalc", {1, 2, 0.5, 7}, first_line(catalogue::kRampBelow, 7)},
      {"ramp above", "su55_kr1calc", {2, 1, 3, 12}, first_line(catalogue::kRampAbove, 12)},
      {"ramp below, value only",
       "su55_krcalc",
       {1, 2, 0.5, 7},
       first_line(catalogue::kRampBelow, 7),
       false},
      {"one-point table", "su55_cbcspln", {1, 3, 1}, first_line(catalogue::kSplineInputOutside)},
      {"disordered table",
       "su55_cbcspln",
       {0, 1, 1, 2, 0, 1, 2, 3, 1.5},
       first_line(catalogue::kSplineNotIncreasing)},
      {"query beyond the table",
       "su55_cbcspln",
       {1, 2, 3, 5, 7},
       "'" + first_line(catalogue::kSplinePerturbedOutside)},
      {"fractions of zeros",
       "su55_fraccalc",
       {1, 0, 0},
       "'no derivative of the fractions where every x is 0"},
  };
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Evaluation e = host.call(c.function, c.args, options(c.gradient, c.gradient));
    ASSERT_TRUE(e.error);
    EXPECT_EQ(*e.error, c.error);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(host.printed(), "");
}

TEST(AmplModule, AFailedDerivativeKeepsTheValue) {
  const ModuleHost host;
  // The line through (1, 3) and (2, 5), extrapolated to 7: a value, and no derivative there.
  const std::vector<double> args = {1, 2, 3, 5, 7};
  const Evaluation with_gradient = host.call("su55_cbcspln", args);
  EXPECT_DOUBLE_EQ(with_gradient.value, 15.0);
  EXPECT_TRUE(with_gradient.error);
  const Evaluation value = host.call("su55_cbcspln", args, options(false, false));
  EXPECT_DOUBLE_EQ(value.value, 15.0);
  EXPECT_FALSE(value.error);
  // The query's partial unused: no derivative is asked of the library, and none fails.
  const Evaluation unused =
      host.call("su55_cbcspln", args, options(true, true, {1, 1, 1, 1, 1}, kNaN));
  EXPECT_FALSE(unused.error);
  for (double d : unused.gradient) EXPECT_TRUE(std::isnan(d));
}

TEST(AmplModule, TextArgumentsAreRefused) {
  const ModuleHost host;
  double ra[3] = {1, 2, 3};
  const char* sa[1] = {"text"};
  int at[4] = {0, 1, 2, -1};
  arglist al{};
  al.n = 4;
  al.nr = 3;
  al.ra = ra;
  al.sa = sa;
  al.at = at;
  host.functions().at("su55_krcalc").function(&al);
  ASSERT_NE(al.Errmsg, nullptr);
  EXPECT_STREQ(al.Errmsg, "4 arguments (Pstart, Pend, Pbound, stage) expected, not text");
}

// ---- Warnings -------------------------------------------------------------------------------

TEST(AmplModule, AWarningIsShownOncePerDistinctMessage) {
  ModuleHost host;
  host.clear_printed();
  // Pbound between the ramp's end points: the default 1 and a zero row, with the warning.
  for (int i = 0; i < 3; ++i) {
    const Evaluation e = host.call("su55_krcalc", {1, 2, 1.5, 7});
    EXPECT_FALSE(e.error);
    EXPECT_EQ(e.value, 1.0);
    EXPECT_EQ(e.gradient, std::vector<double>(4, 0.0));
  }
  // The lines the shared library prints for the same call, each after the function's name.
  std::string expected;
  {
    testing::RecordingPrintHandler handler;
    const testing::ScopedBinding binding(&handler, nullptr);
    library_call("su55_krcalc", {1, 2, 1.5, 7});
    for (const std::string& line : handler.lines()) expected += "su55_krcalc: " + line + "\n";
  }
  ASSERT_NE(expected.find("WARNING"), std::string::npos);
  EXPECT_EQ(host.printed(), expected);
  // Another stage is another message.
  host.clear_printed();
  host.call("su55_krcalc", {1, 2, 1.5, 8});
  host.call("su55_krcalc", {1, 2, 1.5, 8});
  EXPECT_EQ(std::count(host.printed().begin(), host.printed().end(), '\n'),
            std::count(expected.begin(), expected.end(), '\n'));
  EXPECT_NE(host.printed().find("stage     8"), std::string::npos);
}

TEST(AmplModule, PyomosHostGetsTheSameResultsWithoutExports) {
  const ModuleHost solver;
  const ModuleHost pyomo(HostKind::kPyomo);
  ::testing::internal::CaptureStdout();
  for (const Point& p : library_points()) {
    const Evaluation a = solver.call(p.function, p.args);
    const Evaluation b = pyomo.call(p.function, p.args);
    EXPECT_TRUE(same(a.value, b.value));
    EXPECT_EQ(a.gradient, b.gradient);
    EXPECT_EQ(a.hessian, b.hessian);
  }
  // The warning has nowhere to go.
  const Evaluation w = pyomo.call("su55_krcalc", {1, 2, 1.25, 3});
  EXPECT_FALSE(w.error);
  EXPECT_EQ(w.value, 1.0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// ---- Unused partials ------------------------------------------------------------------------

TEST(AmplModule, UnusedPartialsAreNeitherFormedNorWritten) {
  const ModuleHost host;
  for (const char* function : {"su55_pesthtc", "su55_krcalc", "su55_fraccalc"}) {
    SCOPED_TRACE(function);
    const std::vector<double> x = std::string(function) == "su55_pesthtc" ? kGasParticle
                                  : std::string(function) == "su55_krcalc"
                                      ? std::vector<double>{5, 1.2, 1, 2}
                                      : std::vector<double>{2, 1, 3, 4};
    const Evaluation all = host.call(function, x);
    std::vector<char> dig(x.size(), 1);
    dig[1] = 0;  // the second argument's partials alone are used
    const Evaluation some = host.call(function, x, options(true, true, dig, kNaN));
    ASSERT_FALSE(some.error);
    EXPECT_TRUE(same(some.value, all.value));
    EXPECT_TRUE(same(some.gradient[1], all.gradient[1]));
    EXPECT_TRUE(same(some.hessian[upper(1, 1)], all.hessian[upper(1, 1)]));
    for (std::size_t j = 0; j < x.size(); ++j) {
      for (std::size_t i = 0; i <= j; ++i) {
        if (i == 1 && j == 1) continue;
        EXPECT_TRUE(std::isnan(some.hessian[upper(i, j)])) << i << "," << j;
      }
      // The library writes its whole row where it gives one; the module's own partials only
      // where used.
      if (j != 1 && row_of(function).derivatives == catalogue::DerivativePattern::kNone) {
        EXPECT_TRUE(std::isnan(some.gradient[j])) << j;
      }
    }
  }
}

// ---- Threads and the shared library ---------------------------------------------------------

TEST(AmplModule, EachThreadGetsItsOwnMessages) {
  const ModuleHost host(HostKind::kPyomo);
  const rfunc krcalc = host.functions().at("su55_krcalc").function;
  constexpr int kThreads = 6, kRounds = 300;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string expected = first_line(catalogue::kRampBelow, 10 + t);
      for (int round = 0; round < kRounds; ++round) {
        double ra[4] = {1, 2, 0.5, 10.0 + t};
        double derivs[4], hes[10];
        arglist al{};
        al.n = al.nr = 4;
        al.ra = ra;
        al.derivs = derivs;
        al.hes = hes;
        krcalc(&al);
        if (al.Errmsg == nullptr || expected != al.Errmsg) ++wrong;
        // And a computed call between: no error.
        ra[2] = 3;
        al.Errmsg = nullptr;
        krcalc(&al);
        if (al.Errmsg != nullptr) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(AmplModule, TheModulesBindingLeavesTheSharedLibrarysAlone) {
  testing::RecordingPrintHandler handler;
  const testing::ScopedBinding binding(&handler, nullptr);
  const ModuleHost host;  // funcadd_ASL binds the module's own copy
  EXPECT_EQ(GetDLLInitializationData()->print_handler, &handler);
  const Evaluation e = host.call("su55_krcalc", {1, 2, 0.5, 7});
  EXPECT_EQ(*e.error, first_line(catalogue::kRampBelow, 7));
  EXPECT_TRUE(handler.events().empty());
  // The shared library's own error still reaches the host's handler, and only there.
  library_call("su55_krcalc", {1, 2, 0.5, 7});
  ASSERT_FALSE(handler.lines().empty());
  EXPECT_EQ(handler.lines().front(), first_line(catalogue::kRampBelow, 7));
  handler.clear();
  EXPECT_EQ(*host.call("su55_krcalc", {1, 2, 0.5, 9}).error, first_line(catalogue::kRampBelow, 9));
  EXPECT_TRUE(handler.events().empty());
}

}  // namespace
}  // namespace su55::ampl_test
