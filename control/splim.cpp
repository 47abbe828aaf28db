// Set-point limiter. The value tests admit equality, the derivative tests are strict, so at a
// limit the value is the limit and the derivative row is the pass-through row. In the limited
// cases column 1 is the slope of the chord from (v, limit) to (y0, y0), where y0 is what output
// 1 held when the call began; it vanishes once the output variable has settled on the limit.
#include <cmath>

#include "setpoint.h"
#include "su55/kernel/kernel.h"  // call types, DerivativeMatrix

extern "C" void SU55_SPLIM(const double* v, const double* lo, const double* hi, double* y,
                           std::int64_t* /*status*/, const std::int64_t* /*reserved*/,
                           double* derivatives, const std::int64_t* derivative_rows,
                           const std::int64_t* derivative_columns, const std::int64_t* call_type) {
  const bool values = su55::computes_values(*call_type);
  const bool slopes = su55::computes_derivatives(*call_type);
  if (!values && !slopes) return;

  // The entry value, taken before the value step can overwrite it.
  const double y0 = *y;

  if (values) {
    if (*lo >= *v) {
      *y = *lo;
    } else if (*v >= *hi) {
      *y = *hi;
    } else {
      *y = *v;  // a v that is not a number passes through
    }
  }

  if (slopes) {
    // Columns 1 to 3 are written whatever the column count says; a leading dimension of 0 or
    // less describes no matrix and nothing is written.
    const su55::DerivativeMatrix matrix{derivatives, *derivative_rows, *derivative_columns};
    if (matrix.rows() < 1) return;
    double chord = 1.0;
    double low = 0.0;
    double high = 0.0;
    // The chord's slope, with its division, is formed only where a limit acts: inside the limits
    // the row is the pass-through row.
    const auto chord_slope = [&](double limit) {
      const double d = y0 - *v;
      const double f = std::fabs(d) > 1e-30 ? 1.0 / d : 1.0;
      return (y0 - limit) * f;
    };
    if (*lo > *v) {
      chord = chord_slope(*lo);
      low = 1.0;
    } else if (*v > *hi) {
      chord = chord_slope(*hi);
      high = 1.0;
    }
    matrix.at(1, 1) = chord;
    matrix.at(1, 2) = low;
    matrix.at(1, 3) = high;
  }
}
