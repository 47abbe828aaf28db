#include "spline_reference.h"

#include <cmath>

#include "procedure_catalogue.h"

namespace su55::testing {

namespace {

// The difference quotients' step and the tolerance of a shifted point, as the row states them.
constexpr const catalogue::ProcedureSpec& kSpline = catalogue::row("SU55IF_CBCSPLN");
constexpr double kStep = catalogue::constant(kSpline, "step");
constexpr double kDoubleStep = 2.0 * kStep;
constexpr double kStepTolerance = catalogue::constant(kSpline, "step_tolerance");

}  // namespace

ReferenceSpline::ReferenceSpline(const std::vector<double>& x, const std::vector<double>& y)
    : x_(x), y_(y), y2_(y.size()), n_(y.size()) {
  if (n_ == 0) return;
  std::vector<double> u(n_ + 1);
  std::vector<double> y2(n_ + 1);  // 1-based
  y2[1] = 0.0;
  u[1] = 0.0;
  if (n_ >= 3) {
    for (std::size_t i = 2; i <= n_ - 1; ++i) {
      const double sig = (this->x(i) - this->x(i - 1)) / (this->x(i + 1) - this->x(i - 1));
      const double p = sig * y2[i - 1] + 2.0;
      y2[i] = (sig - 1.0) / p;
      u[i] = (6.0 *
                  ((this->y(i + 1) - this->y(i)) / (this->x(i + 1) - this->x(i)) -
                   (this->y(i) - this->y(i - 1)) / (this->x(i) - this->x(i - 1))) /
                  (this->x(i + 1) - this->x(i - 1)) -
              sig * u[i - 1]) /
             p;
    }
  }
  y2[n_] = 0.0;
  if (n_ >= 3) {
    // Runs downward because each step needs the finished y2[k + 1]; until then y2[k] holds the
    // factor left by the forward sweep.
    for (std::size_t k = n_ - 1; k >= 2; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
  }
  for (std::size_t i = 1; i <= n_; ++i) y2_[i - 1] = y2[i];
}

std::optional<double> ReferenceSpline::value(double t) const {
  if (n_ == 0) return std::nullopt;
  std::size_t klo = 1;
  std::size_t khi = n_;
  if (n_ - 1 > 1) {
    while (khi - klo > 1) {
      const std::size_t k = (khi + klo) / 2;
      // A t on an inner knot goes to the interval above it; a NaN t makes the comparison false and
      // ends on the last interval.
      if (x(k) > t) {
        khi = k;
      } else {
        klo = k;
      }
    }
  }
  const double h = x(khi) - x(klo);
  if (h == 0.0) return std::nullopt;
  const double a = (x(khi) - t) / h;
  const double b = (t - x(klo)) / h;
  return a * y(klo) + b * y(khi) +
         ((a * a * a - a) * y2_[klo - 1] + (b * b * b - b) * y2_[khi - 1]) * (h * h) / 6.0;
}

double ReferenceSpline::central(double q) const {
  return (f(q + kStep) - f(q - kStep)) / kDoubleStep;
}
double ReferenceSpline::backward(double q) const {
  return (3.0 * f(q) - 4.0 * f(q - kStep) + f(q - kDoubleStep)) / kDoubleStep;
}
double ReferenceSpline::forward(double q) const {
  return (-3.0 * f(q) + 4.0 * f(q + kStep) - f(q + kDoubleStep)) / kDoubleStep;
}

// The shifted point q + step resolves its step when it lies within the tolerance's fraction of
// it from q.
static bool resolved(double q, double step) {
  return std::fabs(((q + step) - q) - step) <= kStepTolerance * std::fabs(step);
}

std::optional<double> ReferenceSpline::derivative(double q, std::size_t nx) const {
  if (nx == 0) return std::nullopt;
  const double x1 = x_[0];
  const double xn = x_[nx - 1];
  if (x1 + kStep <= q && q <= xn - kStep) {
    if (!resolved(q, kStep) || !resolved(q, -kStep)) return std::nullopt;
    return central(q);
  }
  if (x1 + kStep <= q && xn - kStep < q && q <= xn) {
    if (!resolved(q, -kStep) || !resolved(q, -kDoubleStep)) return std::nullopt;
    return backward(q);
  }
  if (x1 <= q && q < x1 + kStep && q <= xn - kStep) {
    if (!resolved(q, kStep) || !resolved(q, kDoubleStep)) return std::nullopt;
    return forward(q);
  }
  return std::nullopt;
}

RandomTable random_table(std::mt19937_64& rng, std::size_t n, const TableShape& shape) {
  std::uniform_real_distribution<double> step(shape.step_min, shape.step_max);
  std::uniform_real_distribution<double> ordinate(-shape.amplitude, shape.amplitude);
  RandomTable t;
  double x = std::uniform_real_distribution<double>(-shape.start, shape.start)(rng);
  for (std::size_t i = 0; i < n; ++i) {
    t.x.push_back(x);
    t.y.push_back(ordinate(rng));
    // Also drawn after the last point; skipping that draw would change later tables from the same
    // generator.
    x += step(rng);
  }
  return t;
}

}  // namespace su55::testing
