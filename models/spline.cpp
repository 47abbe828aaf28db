// Cubic spline table lookup.
//
// Every call rebuilds the natural spline's second derivatives from the table and keeps nothing.
// The arithmetic of each formula is carried out exactly as written (the same operations on the
// same operands in the same order), so results are reproducible bit for bit; the setup only
// avoids computing a value twice and pairs independent divisions, each still rounded as a
// division of its own. No division is replaced by a multiplication with a reciprocal.
#include "spline.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "frame.h"    // DerivativeMatrix, call-type tests
#include "suprint.h"  // SuPrintF

using su55::DerivativeMatrix;
using su55::Integer;
using su55::spline::kAutomaticPoints;

namespace {

// Step of the difference quotients, and the double step (one constant, not two additions).
constexpr double kStep = 1e-06;
constexpr double kDoubleStep = 2e-06;

constexpr char kInputOutside[] = "  Input value outside known values";
constexpr char kPerturbedOutside[] = "  Perturbed input value outside known values";

// The kernel's message buffer: a padded text handed to SuPrintF with its full length.
constexpr std::size_t kMessageLength = 45;
static_assert(sizeof kInputOutside - 1 <= kMessageLength);
static_assert(sizeof kPerturbedOutside - 1 <= kMessageLength);
char g_message[kMessageLength];

// The one INTEGER 0 that serves as message code and as every unused value reference.
constexpr std::int64_t kZero = 0;

template <std::size_t N>
void notice(const char (&text)[N]) {
  std::memset(g_message, ' ', kMessageLength);
  std::memcpy(g_message, text, N - 1);
  SuPrintF(&kZero, g_message, &kZero, &kZero, &kZero, &kZero, &kZero, kMessageLength);
}

// The quotients a0 / d0 and a1 / d1. Where the compiler offers vector arithmetic both come from
// one paired division: each lane is an IEEE division of its own, so the bits are those of two
// separate divisions, for about the divider's time of one.
#if defined(__GNUC__)
using Pair = double __attribute__((vector_size(16)));
inline void divide(double a0, double a1, double d0, double d1, double& q0, double& q1) noexcept {
  const Pair quotient = Pair{a0, a1} / Pair{d0, d1};
  q0 = quotient[0];
  q1 = quotient[1];
}
#else
inline void divide(double a0, double a1, double d0, double d1, double& q0, double& q1) noexcept {
  q0 = a0 / d0;
  q1 = a1 / d1;
}
#endif

// Scratch vectors of n REALs: in automatic storage up to kAutomaticPoints, on the heap beyond.
// `data()` is null when the heap cannot supply them (or their size is beyond any address space).
class Scratch {
 public:
  Scratch(Integer n, int vectors) noexcept : n_(n > 0 ? n : 0) {
    if (n <= kAutomaticPoints) {
      data_ = local_;
      return;
    }
    const Integer limit =
        std::numeric_limits<std::ptrdiff_t>::max() / (vectors * Integer{sizeof(double)});
    if (n > limit) return;
    heap_.reset(new (std::nothrow) double[static_cast<std::size_t>(n * vectors)]);
    data_ = heap_.get();
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  bool available() const noexcept { return data_ != nullptr; }
  double* vector(int k) const noexcept { return data_ + k * n_; }

 private:
  Integer n_;  // 0 for a count of 0 or less
  double* data_ = nullptr;
  std::unique_ptr<double[]> heap_;
  double local_[2 * kAutomaticPoints];  // left uninitialised: every element used is written first
};

// A block of REALs to set to zero while the spline is built (none by default).
struct Zeros {
  double* first = nullptr;
  Integer count = 0;
};

// The natural spline's second derivatives y2[0..n-1] (zero at both ends), with u[0..n-1] as the
// elimination vector of the tridiagonal solve; a 0-based transcription of the 1-based recurrences.
// `zeros` is cleared along the way: the back-substitution is one serial chain of a multiplication
// and an addition per step, and two stores per step beside it cost nothing.
//
// A forward step holds five divisions, and only two of them lie on the serial chain through
// y2[i-1] and u[i-1]: p = sig * y2[i-1] + 2.0, y2[i] = (sig - 1.0) / p and
// u[i] = (rhs - sig * u[i-1]) / p. The other three (the slope of the right interval, which is the
// left slope of the next step; sig; and the divided slope difference rhs) do not depend on the
// chain, so two steps are taken at a time and their six such quotients are formed by three
// paired divisions. That leaves the divider free for the chain when it needs it.
void second_derivatives(const double* x, const double* y, double* y2, double* u, Integer n,
                        Zeros zeros = {}) {
  if (n >= 1) {
    y2[0] = 0.0;
    u[0] = 0.0;
  }
  if (n >= 3) {
    double y2_last = 0.0;  // y2[i-1]
    double u_last = 0.0;   // u[i-1]
    const auto eliminate = [&](Integer i, double sig, double rhs) {
      const double p = sig * y2_last + 2.0;
      y2_last = (sig - 1.0) / p;
      u_last = (rhs - sig * u_last) / p;
      y2[i] = y2_last;
      u[i] = u_last;
    };
    double dx_left = x[1] - x[0];                 // x[i] - x[i-1]
    double slope_left = (y[1] - y[0]) / dx_left;  // (y[i] - y[i-1]) / (x[i] - x[i-1])
    Integer i = 1;
    for (; i + 1 < n - 1; i += 2) {  // steps i and i + 1
      const double dx_mid = x[i + 1] - x[i];
      const double dx_right = x[i + 2] - x[i + 1];
      double slope_mid;
      double slope_right;
      divide(y[i + 1] - y[i], y[i + 2] - y[i + 1], dx_mid, dx_right, slope_mid, slope_right);
      const double span = x[i + 1] - x[i - 1];
      const double span_next = x[i + 2] - x[i];
      double sig;
      double sig_next;
      divide(dx_left, dx_mid, span, span_next, sig, sig_next);
      double rhs;
      double rhs_next;
      divide(6.0 * (slope_mid - slope_left), 6.0 * (slope_right - slope_mid), span, span_next, rhs,
             rhs_next);
      eliminate(i, sig, rhs);
      eliminate(i + 1, sig_next, rhs_next);
      dx_left = dx_right;
      slope_left = slope_right;
    }
    if (i < n - 1) {  // the last step, when the count of steps is odd
      const double dx_right = x[i + 1] - x[i];
      const double slope_right = (y[i + 1] - y[i]) / dx_right;
      const double span = x[i + 1] - x[i - 1];
      double sig;
      double rhs;
      divide(dx_left, 6.0 * (slope_right - slope_left), span, span, sig, rhs);
      eliminate(i, sig, rhs);
    }
  }
  if (n >= 1) y2[n - 1] = 0.0;
  Integer cleared = 0;
  if (n >= 3) {
    double next = 0.0;  // y2[k+1]
    for (Integer k = n - 2; k >= 1; --k) {
      next = y2[k] * next + u[k];
      y2[k] = next;
      if (zeros.count - cleared >= 2) {
        zeros.first[cleared] = 0.0;
        zeros.first[cleared + 1] = 0.0;
        cleared += 2;
      }
    }
  }
  std::fill(zeros.first + cleared, zeros.first + zeros.count, 0.0);
}

// True when the `count` (> 0) REALs from `first` share no element with any of `spans` (first
// element and count each; a count of 0 or less is an empty span). Addresses are compared as
// integers: the blocks may belong to different arrays.
bool disjoint(const double* first, Integer count,
              std::initializer_list<std::pair<const double*, Integer>> spans) noexcept {
  const auto begin = reinterpret_cast<std::uintptr_t>(first);
  const auto end = begin + static_cast<std::uintptr_t>(count) * sizeof(double);
  for (const auto& [other, other_count] : spans) {
    if (other_count <= 0) continue;
    const auto other_begin = reinterpret_cast<std::uintptr_t>(other);
    const auto other_end = other_begin + static_cast<std::uintptr_t>(other_count) * sizeof(double);
    if (begin < other_end && other_begin < end) return false;
  }
  return true;
}

// Bisection for t, then the cubic piece on the interval found. False, with `value` 0, for a
// zero-width interval or an empty table. A comparison with NaN is not "greater", so klo moves.
bool evaluate(const double* x, const double* y, const double* y2, Integer n, double t,
              double& value) noexcept {
  value = 0.0;
  if (n <= 0) return false;
  Integer klo = 0;
  Integer khi = n - 1;
  while (khi - klo > 1) {
    const Integer k = klo + (khi - klo) / 2;  // the truncated mean, without overflow
    if (x[k] > t) {
      khi = k;
    } else {
      klo = k;
    }
  }
  const double h = x[khi] - x[klo];
  if (h == 0.0) return false;
  const double a = (x[khi] - t) / h;
  const double b = (t - x[klo]) / h;
  value = a * y[klo] + b * y[khi] +
          ((a * a * a - a) * y2[klo] + (b * b * b - b) * y2[khi]) * (h * h) / 6.0;
  return true;
}

// a + b, or nothing when the sum leaves the INTEGER range.
std::optional<Integer> checked_sum(Integer a, Integer b) noexcept {
  constexpr Integer kMax = std::numeric_limits<Integer>::max();
  constexpr Integer kMin = std::numeric_limits<Integer>::min();
  if ((b > 0 && a > kMax - b) || (b < 0 && a < kMin - b)) return std::nullopt;
  return a + b;
}

// The derivative of the value with respect to q by the first difference scheme that fits inside
// [x[1], x[nx]]; nothing when none fits (or nx <= 0, where there is no range to fit).
template <class Evaluation>
std::optional<double> query_derivative(const double* x, Integer nx, double q, Evaluation f) {
  if (nx <= 0) return std::nullopt;
  const double first = x[0];
  const double last = x[nx - 1];
  if (first + kStep <= q && q <= last - kStep) {
    return (f(q + kStep) - f(q - kStep)) / kDoubleStep;
  }
  if (first + kStep <= q && last - kStep < q && q <= last) {
    return (3.0 * f(q) - 4.0 * f(q - kStep) + f(q - kDoubleStep)) / kDoubleStep;
  }
  if (first <= q && q < first + kStep && q <= last - kStep) {
    return (-3.0 * f(q) + 4.0 * f(q + kStep) - f(q + kDoubleStep)) / kDoubleStep;
  }
  return std::nullopt;
}

}  // namespace

extern "C" void SU55_SPLINESETUP(const double* x, const double* y, double* y2,
                                 const std::int64_t* n) {
  const Integer count = *n;
  if (count <= 0) return;
  Scratch scratch(count, 1);
  if (!scratch.available()) {
    for (Integer i = 0; i < count; ++i) y2[i] = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  second_derivatives(x, y, y2, scratch.vector(0), count);
}

extern "C" void SU55_SPLINEVALUE(const double* x, const double* y, const double* y2,
                                 const std::int64_t* n, const double* q, double* value,
                                 std::int64_t* found) {
  double result;
  *found = evaluate(x, y, y2, *n, *q, result) ? 1 : 0;
  *value = result;
}

extern "C" void SU55_CBCSPLN(const double* x, const std::int64_t* nx, const double* y,
                             const std::int64_t* ny, const double* q, double* value,
                             std::int64_t* status, double* derivatives,
                             const std::int64_t* derivative_rows,
                             const std::int64_t* /*derivative_columns*/,
                             const std::int64_t* call_type) {
  const bool values = su55::computes_values(*call_type);
  const bool derivatives_wanted = su55::computes_derivatives(*call_type);
  if (!values && !derivatives_wanted) return;  // the spline would be built and discarded

  // With too large a table for the heap, every evaluation fails as on a zero-width interval.
  const Integer n = *ny;
  Scratch scratch(n, 2);
  double* y2 = scratch.vector(0);

  // Row 1 of the matrix: zeros for the table entries, then d(value)/dq. Columns that cannot be
  // numbered, and columns before the first, are never written.
  const std::optional<Integer> table_columns = checked_sum(*nx, n);
  const DerivativeMatrix row{derivatives, *derivative_rows, table_columns.value_or(0)};
  // A one-row matrix holds row 1 contiguously, and is cleared during the setup when it shares no
  // element with what the calculation reads or writes before the clear would otherwise come;
  // otherwise it is cleared in its place, after the value.
  const bool clear_early =
      derivatives_wanted && scratch.available() && row.rows() == 1 && row.columns() > 0 &&
      disjoint(derivatives, row.columns(), {{x, std::max(*nx, n)}, {y, n}, {q, 1}, {value, 1}});
  if (scratch.available()) {
    second_derivatives(x, y, y2, scratch.vector(1), n,
                       clear_early ? Zeros{derivatives, row.columns()} : Zeros{});
  }
  const auto f = [&](double t) {
    double v = 0.0;
    if (scratch.available()) evaluate(x, y, y2, n, t, v);
    return v;
  };

  if (values) {
    double v = 0.0;
    if (scratch.available() && evaluate(x, y, y2, n, *q, v)) {
      *value = v;
    } else {
      *value = 0.0;
      *status = su55::kStatusError;
      notice(kInputOutside);
    }
  }

  if (derivatives_wanted) {
    if (!clear_early) row.fill_row(1, 0.0);
    const std::optional<double> derivative = query_derivative(x, *nx, *q, f);
    if (!derivative) {
      *status = su55::kStatusWarning;
      notice(kPerturbedOutside);
    }
    if (table_columns) {
      if (const auto column = checked_sum(*table_columns, 1)) {
        row.set(1, *column, derivative.value_or(0.0));
      }
    }
  }
}
