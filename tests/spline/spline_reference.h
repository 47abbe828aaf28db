// A plain transcription of the spline lookup, one formula per line and 1-based as it is written,
// with no reuse or pairing of divisions: the library's results must match it bit for bit.
#ifndef SU55_TESTS_SPLINE_SPLINE_REFERENCE_H
#define SU55_TESTS_SPLINE_SPLINE_REFERENCE_H

#include <cstddef>
#include <optional>
#include <random>
#include <vector>

namespace su55::testing {

class ReferenceSpline {
 public:
  // x and y hold the table from element 0; the spline runs over n = y.size() points.
  ReferenceSpline(const std::vector<double>& x, const std::vector<double>& y);

  // The value at t, or nothing on a zero-width interval.
  std::optional<double> value(double t) const;
  // The value a failed evaluation contributes to a difference quotient: 0.
  double f(double t) const { return value(t).value_or(0.0); }
  // The three difference schemes at q, whether or not they fit.
  double central(double q) const;
  double backward(double q) const;
  double forward(double q) const;
  // The derivative of a derivative call with abscissa count nx, or nothing when no scheme fits or
  // the scheme's shifted points do not resolve their steps to within 1 %.
  std::optional<double> derivative(double q, std::size_t nx) const;

  const std::vector<double>& second_derivatives() const { return y2_; }

 private:
  // 1-based views
  double x(std::size_t i) const { return x_[i - 1]; }
  double y(std::size_t i) const { return y_[i - 1]; }

  std::vector<double> x_;
  std::vector<double> y_;
  std::vector<double> y2_;  // y2_[i-1] is y2[i]
  std::size_t n_;
};

// A random strictly increasing table: the first abscissa drawn from [-start, start], each next one
// a step from [step_min, step_max] further, the ordinates from [-amplitude, amplitude].
struct RandomTable {
  std::vector<double> x;
  std::vector<double> y;
};

struct TableShape {
  double start;
  double step_min;
  double step_max;
  double amplitude;
};

RandomTable random_table(std::mt19937_64& rng, std::size_t n, const TableShape& shape);

}  // namespace su55::testing

#endif  // SU55_TESTS_SPLINE_SPLINE_REFERENCE_H
