// Fraction normalisation. Each pass finishes over all n values before the next begins; the second
// pass divides by the sum of the stored fractions, which pulls a sum that rounding moved away
// from 1 back toward it.
#include "fraction.h"

#include <cmath>

#include "su55/procedure_types.h"

using su55::Integer;
using su55::Real;

extern "C" void SU55_FRACCALC(const double* x, const std::int64_t* /*input_sizes*/, double* y,
                              const std::int64_t* output_sizes, std::int64_t* /*status*/) {
  const Integer n = output_sizes[0];
  if (n <= 0) return;

  Real s = 0.0;
  for (Integer i = 0; i < n; ++i) s += std::fabs(x[i]);
  for (Integer i = 0; i < n; ++i) y[i] = s > 0 ? std::fabs(x[i]) / s : 0.0;

  Real t = 0.0;
  for (Integer i = 0; i < n; ++i) t += y[i];
  if (t > 0) {
    for (Integer i = 0; i < n; ++i) y[i] /= t;
  }
}
