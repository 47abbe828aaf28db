// Independent references for the imported functions: each function's formula written out again in
// long double and differentiated exactly with hyper-dual numbers, and a natural cubic spline set
// up and evaluated in long double. They are the yardstick of the module's gradients and Hessians.
#ifndef SU55_TESTS_AMPL_REFERENCE_H
#define SU55_TESTS_AMPL_REFERENCE_H

#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

namespace su55::ampl_test {

using Long = long double;

// a + b e1 + c e2 + d e1 e2 with e1^2 = e2^2 = 0: f(x + e1 + e2) carries f, its partials along
// the two seeds, and the mixed second partial.
struct HyperDual {
  Long a = 0, b = 0, c = 0, d = 0;
  HyperDual() = default;
  HyperDual(Long value) : a(value) {}  // NOLINT: constants mix with variables
  HyperDual(Long a_, Long b_, Long c_, Long d_) : a(a_), b(b_), c(c_), d(d_) {}
};

// f applied to x, given f, f' and f'' at x.a.
inline HyperDual apply(const HyperDual& x, Long f, Long f1, Long f2) {
  return {f, f1 * x.b, f1 * x.c, f1 * x.d + f2 * x.b * x.c};
}
inline HyperDual operator+(const HyperDual& x, const HyperDual& y) {
  return {x.a + y.a, x.b + y.b, x.c + y.c, x.d + y.d};
}
inline HyperDual operator-(const HyperDual& x, const HyperDual& y) {
  return {x.a - y.a, x.b - y.b, x.c - y.c, x.d - y.d};
}
inline HyperDual operator-(const HyperDual& x) {
  return {-x.a, -x.b, -x.c, -x.d};
}
inline HyperDual operator*(const HyperDual& x, const HyperDual& y) {
  return {x.a * y.a, x.a * y.b + x.b * y.a, x.a * y.c + x.c * y.a,
          x.a * y.d + x.b * y.c + x.c * y.b + x.d * y.a};
}
inline HyperDual inverse(const HyperDual& x) {
  return apply(x, 1 / x.a, -1 / (x.a * x.a), 2 / (x.a * x.a * x.a));
}
inline HyperDual operator/(const HyperDual& x, const HyperDual& y) {
  return x * inverse(y);
}
inline HyperDual sqrt(const HyperDual& x) {
  const Long s = std::sqrt(x.a);
  return apply(x, s, 0.5L / s, -0.25L / (s * x.a));
}
inline HyperDual pow(const HyperDual& x, Long p) {
  const Long v = std::pow(x.a, p);
  return apply(x, v, p * v / x.a, p * (p - 1) * v / (x.a * x.a));
}
inline HyperDual fabs(const HyperDual& x) {
  return x.a < 0 ? -x : x;
}

// A function of m arguments, written once for hyper-duals.
using Formula = std::function<HyperDual(const std::vector<HyperDual>&)>;

// The value, gradient and Hessian (full, row-major m x m) of a formula at x.
struct Derivatives {
  Long value = 0;
  std::vector<Long> gradient;
  std::vector<Long> hessian;
  Long h(std::size_t i, std::size_t j) const { return hessian[i * gradient.size() + j]; }
};
inline Derivatives differentiate(const Formula& f, const std::vector<double>& x) {
  const std::size_t m = x.size();
  Derivatives r;
  r.gradient.assign(m, 0);
  r.hessian.assign(m * m, 0);
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = i; j < m; ++j) {
      std::vector<HyperDual> args(m);
      for (std::size_t k = 0; k < m; ++k) args[k] = HyperDual(static_cast<Long>(x[k]));
      args[i].b = 1;
      args[j].c = 1;
      const HyperDual v = f(args);
      r.value = v.a;
      if (i == j) r.gradient[i] = v.b;
      r.hessian[i * m + j] = r.hessian[j * m + i] = v.d;
    }
  }
  return r;
}

// ---- The formulas, as the catalogue states them ----------------------------------------------

// (Pend - Pbound) / (Pstart - Pbound); the stage is not in the formula.
inline HyperDual ramp(const std::vector<HyperDual>& x) {
  return (x[1] - x[2]) / (x[0] - x[2]);
}

// N / D with N = (1 + shape) Pend - Pstart - shape Pbound, D = shape (Pstart - Pbound).
inline HyperDual ramp2(const std::vector<HyperDual>& x) {
  const HyperDual n = (HyperDual(1) + x[3]) * x[1] - x[0] - x[3] * x[2];
  const HyperDual d = x[3] * (x[0] - x[2]);
  return n / d;
}

inline constexpr Long kGasConstant = 0.00831433L;

inline HyperDual particle_coefficient(const std::vector<HyperDual>& x) {
  const HyperDual re = fabs(HyperDual(2) * x[3] * x[2] * x[0] * x[1] / (x[5] * x[4]));
  const HyperDual pr = (x[6] + HyperDual(kGasConstant)) * x[5] / x[7];
  const HyperDual laminar = HyperDual(0.664L) * sqrt(pr * re + HyperDual(1e-10L));
  const HyperDual turbulent =
      HyperDual(0.037L) * pow(re, 1.6L) * pr /
      (HyperDual(2.443L) * (pow(pr, 2.0L / 3.0L) - HyperDual(1)) + pow(re, 0.8L));
  const HyperDual nu =
      sqrt(turbulent * turbulent + laminar * laminar + HyperDual(1e-10L)) + HyperDual(2);
  return nu * x[7] / (HyperDual(2) * x[2]);
}

// The flow group clamped to 10 .. 10000 (a constant outside).
inline HyperDual wall_coefficient(const std::vector<HyperDual>& x) {
  const HyperDual length = HyperDual(2.3L) * x[2];
  HyperDual p = fabs(length * x[5] * x[0] * (x[6] + HyperDual(kGasConstant)) / x[7]);
  if (p.a < 10) p = HyperDual(10);
  if (p.a > 10000) p = HyperDual(10000);
  const HyperDual n = HyperDual(0.0477L) * p - HyperDual(2e-6L) * p * p + HyperDual(22.11L);
  const HyperDual d = HyperDual(12) * x[3] / x[4] / p + HyperDual(1);
  return n / d * x[7] / length;
}

// Element k (from 1) of |x| / sum |x|, as a function of (k, x1..xm).
inline HyperDual fraction(const std::vector<HyperDual>& x) {
  HyperDual sum(0);
  for (std::size_t i = 1; i < x.size(); ++i) sum = sum + fabs(x[i]);
  return fabs(x[static_cast<std::size_t>(x[0].a)]) / sum;
}

// ---- The natural cubic spline ---------------------------------------------------------------

// The natural cubic spline through (x[i], y[i]) in long double: its second derivatives at the
// knots from the tridiagonal system, and the value and two derivatives on the piece of q.
struct Spline {
  std::vector<Long> x, y, m;  // m: second derivatives at the knots

  Spline(const std::vector<double>& xs, const std::vector<double>& ys)
      : x(xs.begin(), xs.end()), y(ys.begin(), ys.end()), m(xs.size(), 0) {
    const std::size_t n = x.size();
    if (n < 3) return;
    // Thomas algorithm on h[i-1] m[i-1] + 2 (h[i-1] + h[i]) m[i] + h[i] m[i+1] = 6 (s[i] - s[i-1])
    std::vector<Long> diagonal(n, 0), rhs(n, 0);
    for (std::size_t i = 1; i + 1 < n; ++i) {
      const Long h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
      diagonal[i] = 2 * (h0 + h1);
      rhs[i] = 6 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
      if (i > 1) {
        const Long factor = h0 / diagonal[i - 1];
        diagonal[i] -= factor * h0;
        rhs[i] -= factor * rhs[i - 1];
      }
    }
    for (std::size_t i = n - 2; i >= 1; --i) {
      const Long h1 = x[i + 1] - x[i];
      m[i] = (rhs[i] - (i + 2 < n ? h1 * m[i + 1] : 0)) / diagonal[i];
      if (i == 1) break;
    }
  }

  struct Point {
    Long value, slope, curvature;
  };
  Point at(Long q) const {
    std::size_t lo = 0, hi = x.size() - 1;
    while (hi - lo > 1) {
      const std::size_t mid = (lo + hi) / 2;
      (x[mid] > q ? hi : lo) = mid;
    }
    const Long h = x[hi] - x[lo], a = (x[hi] - q) / h, b = (q - x[lo]) / h;
    return {a * y[lo] + b * y[hi] + ((a * a * a - a) * m[lo] + (b * b * b - b) * m[hi]) * h * h / 6,
            (y[hi] - y[lo]) / h + ((1 - 3 * a * a) * m[lo] + (3 * b * b - 1) * m[hi]) * h / 6,
            a * m[lo] + b * m[hi]};
  }
};

}  // namespace su55::ampl_test

#endif  // SU55_TESTS_AMPL_REFERENCE_H
