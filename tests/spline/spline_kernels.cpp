#include "spline/spline_kernels.h"

#include <limits>
#include <memory>
#include <new>

#include "natural_spline.h"

extern "C" void SU55_SPLINESETUP(const double* x, const double* y, double* y2,
                                 const std::int64_t* n) {
  const std::int64_t count = *n;
  if (count <= 0) return;
  const std::unique_ptr<double[]> u(new (std::nothrow) double[static_cast<std::size_t>(count)]);
  if (!u) {
    for (std::int64_t i = 0; i < count; ++i) y2[i] = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  su55::spline::second_derivatives(x, y, y2, u.get(), count);
}

extern "C" void SU55_SPLINEVALUE(const double* x, const double* y, const double* y2,
                                 const std::int64_t* n, const double* q, double* value,
                                 std::int64_t* found) {
  const std::optional<double> v =
      su55::spline::evaluate(x, y, y2, su55::spline::interval_of(x, *n, *q), *q);
  *found = v ? 1 : 0;
  *value = v.value_or(0.0);
}
