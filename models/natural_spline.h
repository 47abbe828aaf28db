// The natural cubic spline through a table of points, as a method of its own: the setup (the
// second derivatives at the points, and whether the abscissae increase), the search for the
// interval that holds a point, the cubic piece on that interval, and the difference scheme by
// which the lookup differentiates the value with respect to the query point. Nothing here keeps
// state, reads anything but its arguments or knows who calls it.
//
// The text numbers the points 1 .. n as the mathematics does; the arrays are 0-based, so point i
// is element i - 1. Every formula is evaluated exactly as written (the same operations on the
// same operands in the same order), so each result has the same bits wherever it is computed.
//
// The method (C. de Boor, A Practical Guide to Splines, Springer, ch. IV). On [x_i, x_{i+1}],
// with h = x_{i+1} - x_i, a = (x_{i+1} - t) / h and b = (t - x_i) / h, the spline is the cubic
//     S(t) = a y_i + b y_{i+1} + ((a^3 - a) M_i + (b^3 - b) M_{i+1}) h^2 / 6,
// which passes through both points and has the second derivative M_i at x_i. The first
// derivative is continuous at the interior points when, for i = 2 .. n-1,
//     sig_i M_{i-1} + 2 M_i + (1 - sig_i) M_{i+1} = r_i,
//     sig_i = (x_i - x_{i-1}) / (x_{i+1} - x_{i-1}),
//     r_i = 6 ((y_{i+1} - y_i) / (x_{i+1} - x_i) - (y_i - y_{i-1}) / (x_i - x_{i-1})) / (x_{i+1} -
//     x_{i-1}),
// and the natural spline closes the system with M_1 = M_n = 0. For increasing abscissae the
// system is strictly diagonally dominant (2 > sig_i + (1 - sig_i)), so elimination without
// pivoting is stable.
#ifndef SU55_MODELS_NATURAL_SPLINE_H
#define SU55_MODELS_NATURAL_SPLINE_H

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "procedure_catalogue.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace su55::spline {

using Integer = std::int64_t;

// ---------------------------------------------------------------------------------------------
// The setup.
//
// Forward elimination (row i, i = 2 .. n-1, in increasing order): with p_i = sig_i y2_{i-1} + 2
// the pivot left once M_{i-1} is eliminated,
//     y2_i = (sig_i - 1) / p_i,   u_i = (r_i - sig_i u_{i-1}) / p_i,   y2_1 = u_1 = 0,
// so that M_i = y2_i M_{i+1} + u_i. Back substitution, from M_n = 0 down (k = n-1 .. 2):
//     M_k = y2_k M_{k+1} + u_k,
// written over y2_k; M_1 = y2_1 = 0 throughout. The back substitution may be carried down in
// parts: its step k reads only y2_k, u_k and M_{k+1}, so a caller that evaluates only the upper
// pieces may stop early and go on later, with the same results as one whole pass.
//
// Degenerate tables: n <= 0 reads and writes nothing; n = 1 and n = 2 give M = 0 (for two points
// the spline is the straight line through them). Repeated or decreasing abscissae make the
// divisions what IEEE arithmetic gives (infinities, NaN); nothing stops.

// Forward elimination into y2[0..n-1] and u[0..n-1]: afterwards y2[0] = y2[n-1] = 0 (final), and
// for 0 < i < n-1 y2[i] and u[i] are the factors of M_{i+1} = y2[i] M_{i+2} + u[i]. Returns
// whether the abscissae strictly increase (at least two points, none of them NaN), which the
// differences the elimination forms anyway tell: a difference of two REALs is above 0 exactly
// when the second is the greater, and one with NaN compares false.
bool eliminate(const double* x, const double* y, double* y2, double* u, Integer n) noexcept;

// Carries the back substitution down from y2[above] (final) to y2[below] (1 <= below < above):
// steps k = above - 1 .. below. With above = n - 1 it starts at the top.
void back_substitute(double* y2, const double* u, Integer above, Integer below) noexcept;

// The whole setup: elimination, then the back substitution down to y2[1].
inline bool second_derivatives(const double* x, const double* y, double* y2, double* u,
                               Integer n) noexcept {
  const bool increasing = eliminate(x, y, y2, u, n);
  if (n >= 3) back_substitute(y2, u, n - 1, 1);
  return increasing;
}

// ---------------------------------------------------------------------------------------------
// The interval of a point.

// [x[klo], x[khi]], 0-based; khi < klo is the empty interval of a table without points.
struct Interval {
  Integer klo;
  Integer khi;
};

// The bisection's interval for t: klo = 0 and khi = n-1, then while khi - klo > 1 the mean k
// (truncated) replaces khi when x[k] > t and klo otherwise. A point on an interior abscissa gets
// the interval above it, a point below or above the table the end interval; a comparison with NaN
// is not "greater", so for a NaN t, klo moves. n <= 0 gives the empty interval and reads nothing;
// n = 1 the interval [0, 0].
//
// In a table whose abscissae strictly increase (`increasing`, n >= 2), the bisection keeps
// (klo = 0 or x[klo] <= t) and (khi = n-1 or t < x[khi]), and only one interval of neighbours has
// both for a t that is not NaN: the one whose klo is the last index below n-1 with x[klo] <= t
// (or 0). There the interval of neighbours from `hint` (the klo found last, say; any other value
// is no hint) is taken when it is that one, and the bisection runs only when it is not.
inline Interval interval_of(const double* x, Integer n, double t, bool increasing = false,
                            Integer hint = -1) noexcept {
  if (n <= 0) return {0, -1};
  if (increasing && !std::isnan(t) &&
      static_cast<std::uint64_t>(hint) < static_cast<std::uint64_t>(n - 1)) {
    // The interval's ends, open at the table's ends, tested at once: a point that lies elsewhere
    // costs one branch, not two that a point jumping about would mispredict. (Neither end is
    // NaN in an increasing table, so t < high is high <= t false.)
    constexpr double kOpen = std::numeric_limits<double>::infinity();
    const double low = hint == 0 ? -kOpen : x[hint];
    const double high = hint + 1 == n - 1 ? kOpen : x[hint + 1];
#if defined(__SSE2__)
    const int at_most_t = _mm_movemask_pd(_mm_cmple_pd(_mm_set_pd(high, low), _mm_set1_pd(t)));
    if (at_most_t == 1) return {hint, hint + 1};  // low <= t, and not high <= t
#else
    if ((low <= t) & (t < high)) return {hint, hint + 1};
#endif
  }
  Integer klo = 0;
  Integer khi = n - 1;
  while (khi - klo > 1) {
    const Integer k = klo + (khi - klo) / 2;  // the truncated mean, without overflow
    if (x[k] > t) {
      khi = k;
    } else {
      klo = k;
    }
  }
  return {klo, khi};
}

// ---------------------------------------------------------------------------------------------
// The piece.

// The quotients n0 / d0 and n1 / d1, each an IEEE division of its own (so the bits are those of
// two separate divisions); where the compiler offers vector arithmetic, one paired division.
inline void quotients(double n0, double n1, double d0, double d1, double& q0, double& q1) noexcept {
#if defined(__GNUC__)
  using Pair = double __attribute__((vector_size(16)));
  const Pair q = Pair{n0, n1} / Pair{d0, d1};
  q0 = q[0];
  q1 = q[1];
#else
  q0 = n0 / d0;
  q1 = n1 / d1;
#endif
}

// S(t) on `interval`, whose width h = x[khi] - x[klo] is not 0 (a NaN width is not 0 either: the
// formula is applied). At a knot it gives the tabulated ordinate exactly (a = 1, b = 0).
inline double piece_value(const double* x, const double* y, const double* y2, Interval interval,
                          double t) noexcept {
  const auto [klo, khi] = interval;
  const double h = x[khi] - x[klo];
  double a;  // (x[khi] - t) / h
  double b;  // (t - x[klo]) / h
  quotients(x[khi] - t, t - x[klo], h, h, a, b);
  return a * y[klo] + b * y[khi] +
         ((a * a * a - a) * y2[klo] + (b * b * b - b) * y2[khi]) * (h * h) / 6.0;
}

// S(t) on `interval`, or nothing when the interval is empty or has no width.
inline std::optional<double> evaluate(const double* x, const double* y, const double* y2,
                                      Interval interval, double t) noexcept {
  if (interval.khi < interval.klo || x[interval.khi] - x[interval.klo] == 0.0) return std::nullopt;
  return piece_value(x, y, y2, interval, t);
}

// ---------------------------------------------------------------------------------------------
// The difference scheme.
//
// The derivative with respect to the query q is a difference quotient of step h = kStep, by the
// first scheme that fits inside [x_1, x_nx] (each of second order: the derivative of the
// parabola through its points):
//     central   (f(q + h) - f(q - h)) / 2h                  x_1 + h <= q <= x_nx - h
//     backward  (3 f(q) - 4 f(q - h) + f(q - 2h)) / 2h      x_1 + h <= q, x_nx - h < q <= x_nx
//     forward   (-3 f(q) + 4 f(q + h) - f(q + 2h)) / 2h     x_1 <= q < x_1 + h, q <= x_nx - h
// The shifted points are formed from q directly (q + 2h is one addition of 2h). Far from zero a
// shifted point rounds to a neighbour of q, and the quotient would divide by a step it was not
// taken over: a scheme whose shifted points miss their steps by more than kStepTolerance of the
// step fits no more than one outside the range.

// The step and its tolerance are the procedure's, as its catalogue row states them; twice the
// step is exact in binary.
inline constexpr double kStep = catalogue::constant(catalogue::row("SU55IF_CBCSPLN"), "step");
inline constexpr double kDoubleStep = 2.0 * kStep;
inline constexpr double kStepTolerance =
    catalogue::constant(catalogue::row("SU55IF_CBCSPLN"), "step_tolerance");

enum class Scheme : std::uint8_t { kNone, kCentral, kBackward, kForward };

// The scheme at q and the points it evaluates f at, in the order of its formula: central
// q + h, q - h; backward q, q - h, q - 2h; forward q, q + h, q + 2h.
struct Difference {
  Scheme scheme = Scheme::kNone;
  int count = 0;  // points used: 2 (central), 3, or 0 (none fits)
  double points[3] = {0.0, 0.0, 0.0};
};

// True when the shifted point lies within kStepTolerance of `step` from q. A difference that is
// not a number (an infinite q) does not resolve its step.
inline bool resolves(double q, double point, double step) noexcept {
  return std::fabs((point - q) - step) <= kStepTolerance * std::fabs(step);
}

// The scheme for q in a table whose first and last abscissae (x_1 and x_nx) are `first` and
// `last`; kNone when none fits or its shifted points do not resolve their steps.
inline Difference difference_at(double q, double first, double last) noexcept {
  Difference d;
  if (first + kStep <= q && q <= last - kStep) {
    d = {Scheme::kCentral, 2, {q + kStep, q - kStep, 0.0}};
    if (resolves(q, d.points[0], kStep) && resolves(q, d.points[1], -kStep)) return d;
  } else if (first + kStep <= q && last - kStep < q && q <= last) {
    d = {Scheme::kBackward, 3, {q, q - kStep, q - kDoubleStep}};
    if (resolves(q, d.points[1], -kStep) && resolves(q, d.points[2], -kDoubleStep)) return d;
  } else if (first <= q && q < first + kStep && q <= last - kStep) {
    d = {Scheme::kForward, 3, {q, q + kStep, q + kDoubleStep}};
    if (resolves(q, d.points[1], kStep) && resolves(q, d.points[2], kDoubleStep)) return d;
  }
  return {};
}

// The quotient of the scheme from f at its points (f[2] unused by the central scheme); 0 for
// kNone.
inline double difference_quotient(Scheme scheme, const double (&f)[3]) noexcept {
  switch (scheme) {
    case Scheme::kCentral:
      return (f[0] - f[1]) / kDoubleStep;
    case Scheme::kBackward:
      return (3.0 * f[0] - 4.0 * f[1] + f[2]) / kDoubleStep;
    case Scheme::kForward:
      return (-3.0 * f[0] + 4.0 * f[1] - f[2]) / kDoubleStep;
    case Scheme::kNone:
      break;
  }
  return 0.0;
}

}  // namespace su55::spline

#endif  // SU55_MODELS_NATURAL_SPLINE_H
