// Kernel of the cubic spline table lookup: a natural cubic spline through a table of points (the
// method is natural_spline.h), its value at a query point and the derivative of that value with
// respect to the query.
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

}  // extern "C"

#endif  // SU55_MODELS_SPLINE_H
