// Kernels of the cubic spline table lookup: a natural cubic spline through a table of points,
// its value at a query point and the derivative of that value with respect to the query.
#ifndef SU55_MODELS_SPLINE_H
#define SU55_MODELS_SPLINE_H

#include <cstdint>

extern "C" {

// The lookup. The spline runs over the ny points of the ordinate table; nx gives the last
// abscissa of the derivative's range tests and the layout of derivative row 1 (columns 1 .. nx
// for the abscissae, nx+1 .. nx+ny for the ordinates, nx+ny+1 for the query).
void SU55_CBCSPLN(const double* x, const std::int64_t* nx, const double* y, const std::int64_t* ny,
                  const double* q, double* value, std::int64_t* status, double* derivatives,
                  const std::int64_t* derivative_rows, const std::int64_t* derivative_columns,
                  const std::int64_t* call_type);

// Second derivatives y2[1..n] of the natural cubic spline through (x[i], y[i]). A count of 0 or
// less reads and writes nothing. If the elimination vector of a very large table cannot be
// allocated, y2[1..n] is filled with quiet NaN.
void SU55_SPLINESETUP(const double* x, const double* y, double* y2, const std::int64_t* n);

// Bisection for the interval of q, then the cubic piece on it. `found` is 1 when the interval has
// non-zero width and `value` was computed, otherwise 0 with `value` 0. A count of 0 or less reads
// no table element and finds nothing.
void SU55_SPLINEVALUE(const double* x, const double* y, const double* y2, const std::int64_t* n,
                      const double* q, double* value, std::int64_t* found);

}  // extern "C"

namespace su55::spline {

// Tables of up to this many points keep their scratch vectors (two of this many REALs) in
// automatic storage; larger ones take them from the heap.
inline constexpr std::int64_t kAutomaticPoints = 2048;

}  // namespace su55::spline

#endif  // SU55_MODELS_SPLINE_H
