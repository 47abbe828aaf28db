// The earlier prototype's design of the spline lookup, as the benchmark's measure of a kept
// setup's lookup with nothing else: one table's copy and second derivatives kept (a thread's
// only table), compared with the table by memcmp on every call and set up again when it
// differs; then the value and the derivative, each point found by the bisection over the table.
// It answers the tables the benchmark gives it (increasing, query inside, one-row matrix) and
// takes none of the procedure's other paths. The arithmetic is the library's method, so its
// results are the procedure's bit for bit.
#include <cstdint>
#include <cstring>
#include <vector>

#include "natural_spline.h"
#include "su55/procedure_args.h"

namespace {

struct Kept {
  std::vector<double> copy;  // x then y
  std::vector<double> y2;
  std::vector<double> u;
};

Kept kept;  // the benchmark calls it on one thread

}  // namespace

extern "C" SU55_API void SU55BENCH_PROTOTYPE_CBCSPLN(
    double* inputs, std::int64_t* input_sizes, double* outputs, std::int64_t*,
    std::int64_t* input_offsets, std::int64_t* output_offsets, std::int64_t*, std::int64_t*,
    double*, std::int64_t*, double* derivatives, std::int64_t*, std::int64_t*, double* call_type) {
  using su55::spline::Integer;
  const double* x = inputs + (input_offsets[0] - 1);
  const double* y = inputs + (input_offsets[1] - 1);
  const double q = inputs[input_offsets[2] - 1];
  double* value = outputs + (output_offsets[0] - 1);
  const Integer nx = input_sizes[0];
  const Integer n = input_sizes[1];
  const auto type = static_cast<Integer>(*call_type);
  const auto bytes = static_cast<std::size_t>(n) * sizeof(double);
  if (kept.copy.size() != static_cast<std::size_t>(2 * n) ||
      std::memcmp(kept.copy.data(), x, bytes) != 0 ||
      std::memcmp(kept.copy.data() + n, y, bytes) != 0) {
    kept.copy.assign(x, x + n);
    kept.copy.insert(kept.copy.end(), y, y + n);
    kept.y2.resize(static_cast<std::size_t>(n));
    kept.u.resize(static_cast<std::size_t>(n));
    su55::spline::second_derivatives(x, y, kept.y2.data(), kept.u.data(), n);
  }
  const auto f = [&](double t) {
    return su55::spline::evaluate(x, y, kept.y2.data(), su55::spline::interval_of(x, n, t), t)
        .value_or(0.0);
  };
  if (type == 0 || type == 4) *value = f(q);
  if (type == 3 || type == 4) {
    std::memset(derivatives, 0, static_cast<std::size_t>(nx + n) * sizeof(double));
    const su55::spline::Difference d = su55::spline::difference_at(q, x[0], x[nx - 1]);
    double values[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < d.count; ++k) values[k] = f(d.points[k]);
    derivatives[nx + n] = su55::spline::difference_quotient(d.scheme, values);
  }
}
