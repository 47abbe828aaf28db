// Set-point limiter. The value tests admit equality, the derivative tests are strict, so at a
// limit the value is the limit and the derivative row is the pass-through row. In the limited
// cases column 1 is the slope of the chord from (v, limit) to (y0, y0), where y0 is what output
// 1 held when the call began; it vanishes once the output variable has settled on the limit.
#include <cmath>

#include "frame.h"  // DerivativeMatrix, call-type tests
#include "setpoint.h"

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
    const double d = y0 - *v;
    const double f = std::fabs(d) > 1e-30 ? 1.0 / d : 1.0;
    double row[3] = {1.0, 0.0, 0.0};
    if (*lo > *v) {
      row[0] = (y0 - *lo) * f;
      row[1] = 1.0;
    } else if (*v > *hi) {
      row[0] = (y0 - *hi) * f;
      row[2] = 1.0;
    }
    // Columns 1 to 3 are written whatever the column count says; a leading dimension of 0 or
    // less describes no matrix and nothing is written.
    const su55::DerivativeMatrix matrix{derivatives, *derivative_rows, *derivative_columns};
    for (su55::Integer j = 1; j <= 3; ++j) matrix.set(1, j, row[j - 1]);
  }
}
