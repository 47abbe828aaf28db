// The spline's setup and evaluation routines by the by-reference argument lists they are
// specified with: the natural cubic spline's second derivatives of a table, and the interval
// search with the piece evaluation at one point. The lookup calls the method of
// models/natural_spline.h directly, so these two live with the tests that hold the method to them.
#ifndef SU55_TESTS_SPLINE_SPLINE_KERNELS_H
#define SU55_TESTS_SPLINE_SPLINE_KERNELS_H

#include <cstdint>

extern "C" {

// Second derivatives y2[1..n] of the natural cubic spline through (x[i], y[i]). A count of 0 or
// less reads and writes nothing. If the elimination vector cannot be had, y2[1..n] is filled
// with quiet NaN.
void SU55_SPLINESETUP(const double* x, const double* y, double* y2, const std::int64_t* n);

// Bisection for the interval of q, then the cubic piece on it. `found` is 1 when the interval has
// non-zero width and `value` was computed, otherwise 0 with `value` 0. A count of 0 or less reads
// no table element and finds nothing.
void SU55_SPLINEVALUE(const double* x, const double* y, const double* y2, const std::int64_t* n,
                      const double* q, double* value, std::int64_t* found);

}  // extern "C"

#endif  // SU55_TESTS_SPLINE_SPLINE_KERNELS_H
