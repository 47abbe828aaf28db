// Tear procedures: the output follows the input with a unit derivative. Values are copied as
// bytes, so a NaN keeps its payload; `status` is never written.
#include "tear.h"

#include <cstring>

#include "su55/kernel/kernel.h"  // call types, DerivativeMatrix

using su55::DerivativeMatrix;
using su55::Integer;

extern "C" void SU55_TEARSCALAR(const double* x, double* y, std::int64_t* /*status*/,
                                double* derivatives, const std::int64_t* derivative_rows,
                                const std::int64_t* derivative_columns,
                                const std::int64_t* call_type) {
  const Integer type = *call_type;  // read once: y may share its cell
  if (su55::computes_values(type)) std::memcpy(y, x, sizeof *y);
  if (su55::computes_derivatives(type)) {
    DerivativeMatrix{derivatives, *derivative_rows, *derivative_columns}.fill(1.0);
  }
}

extern "C" void SU55_TEARVECTOR1D(const double* x, const std::int64_t* input_sizes, double* y,
                                  const std::int64_t* /*output_sizes*/, std::int64_t* /*status*/,
                                  double* derivatives, const std::int64_t* derivative_rows,
                                  const std::int64_t* derivative_columns,
                                  const std::int64_t* call_type) {
  const Integer n = input_sizes[0];
  if (su55::computes_values(*call_type) && n > 0) {
    for (Integer i = 0; i < n; ++i) std::memcpy(y + i, x + i, sizeof *y);
  }
  if (su55::computes_derivatives(*call_type)) {
    DerivativeMatrix{derivatives, *derivative_rows, *derivative_columns}.fill_identity();
  }
}
