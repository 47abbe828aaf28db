// Cubic spline table lookup.
//
// Every call rebuilds the natural spline's second derivatives from the table and keeps nothing;
// the lookup carries the back-substitution down only as far as its evaluations read.
// The arithmetic of each formula is carried out exactly as written (the same operations on the
// same operands in the same order), so results are reproducible bit for bit; the setup only
// avoids computing a value twice and pairs independent divisions, each still rounded as a
// division of its own. No division is replaced by a multiplication with a reciprocal.
#include "spline.h"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>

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

// From this many points on, the lookup searches its intervals before it builds the spline. In
// smaller tables the back-substitution is only a few steps, and searching first (which keeps the
// intervals in memory until the spline is built) costs more than it saves.
constexpr Integer kSearchFirstPoints = 16;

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
// and an addition per step, and two stores per step beside it cost nothing. The back-substitution
// ends at y2[lowest] (1 <= lowest): a caller that reads no entry below it may stop the chain there,
// and the entries below keep the elimination's intermediate values.
//
// A forward step holds five divisions, and only two of them lie on the serial chain through
// y2[i-1] and u[i-1]: p = sig * y2[i-1] + 2.0, y2[i] = (sig - 1.0) / p and
// u[i] = (rhs - sig * u[i-1]) / p. The other three (the slope of the right interval, which is the
// left slope of the next step; sig; and the divided slope difference rhs) do not depend on the
// chain, so two steps are taken at a time and their six such quotients are formed by three
// paired divisions. That leaves the divider free for the chain when it needs it.
void second_derivatives(const double* x, const double* y, double* y2, double* u, Integer n,
                        Zeros zeros = {}, Integer lowest = 1) {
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
    for (Integer k = n - 2; k >= lowest; --k) {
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

// `count` REALs from `first`; a count of 0 or less is an empty span.
struct Span {
  const double* first;
  Integer count;
};

// True when `block` (count > 0) shares no element with any of `spans`. Addresses are compared as
// integers: the blocks may belong to different arrays. The spans are a pack rather than a list so
// that each test stays a few register operations (a list is laid out in memory and looped over).
template <std::same_as<Span>... Spans>
bool disjoint(Span block, Spans... spans) noexcept {
  const auto begin = reinterpret_cast<std::uintptr_t>(block.first);
  const auto end = begin + static_cast<std::uintptr_t>(block.count) * sizeof(double);
  const auto apart = [&](Span other) {
    if (other.count <= 0) return true;
    const auto other_begin = reinterpret_cast<std::uintptr_t>(other.first);
    const auto other_end = other_begin + static_cast<std::uintptr_t>(other.count) * sizeof(double);
    return !(begin < other_end && other_begin < end);
  };
  return (apart(spans) && ...);
}

// An interval [x[klo], x[khi]] of the table (0-based); khi < klo for an empty table.
struct Interval {
  Integer klo;
  Integer khi;
};

// Bisection for the interval of t. A comparison with NaN is not "greater", so klo moves. A count
// of 0 or less gives the empty interval and reads nothing.
Interval search(const double* x, Integer n, double t) noexcept {
  if (n <= 0) return {0, -1};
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
  return {klo, khi};
}

// The cubic piece on the interval at t. False, with `value` 0, for a zero-width interval or an
// empty table (which reads nothing).
bool evaluate(const double* x, const double* y, const double* y2, Interval interval, double t,
              double& value) noexcept {
  value = 0.0;
  const auto [klo, khi] = interval;
  if (khi < klo) return false;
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
// [x[1], x[nx]], in two stages: `prepare` chooses the scheme and searches the intervals of its
// two or three points, which needs only the abscissae and q; `value` evaluates the pieces and
// forms the quotient once the second derivatives are known. No scheme fits when nx <= 0 (there
// is no range to fit) or when q lies outside.
class QueryDerivative {
 public:
  // `tables` is false when the spline cannot be built: every point then contributes 0.
  void prepare(const double* x, Integer nx, Integer n, double q, bool tables) noexcept {
    scheme_ = Scheme::kNone;
    lowest_ = n;
    if (nx <= 0) return;
    const double first = x[0];
    const double last = x[nx - 1];
    const auto point = [&](int k, double t) {
      points_[k] = t;
      intervals_[k] = tables ? search(x, n, t) : Interval{0, -1};  // -1: contributes 0
      lowest_ = std::min(lowest_, intervals_[k].klo);
    };
    if (first + kStep <= q && q <= last - kStep) {
      scheme_ = Scheme::kCentral;
      point(0, q + kStep);
      point(1, q - kStep);
    } else if (first + kStep <= q && last - kStep < q && q <= last) {
      scheme_ = Scheme::kBackward;
      point(0, q);
      point(1, q - kStep);
      point(2, q - kDoubleStep);
    } else if (first <= q && q < first + kStep && q <= last - kStep) {
      scheme_ = Scheme::kForward;
      point(0, q);
      point(1, q + kStep);
      point(2, q + kDoubleStep);
    }
  }

  // The lowest table index the pieces read (n when they read none).
  Integer lowest() const noexcept { return lowest_; }

  // The difference quotient, or nothing when no scheme fits.
  std::optional<double> value(const double* x, const double* y, const double* y2) const noexcept {
    const auto f = [&](int k) {
      double v;
      evaluate(x, y, y2, intervals_[k], points_[k], v);
      return v;
    };
    switch (scheme_) {
      case Scheme::kCentral:
        return (f(0) - f(1)) / kDoubleStep;
      case Scheme::kBackward:
        return (3.0 * f(0) - 4.0 * f(1) + f(2)) / kDoubleStep;
      case Scheme::kForward:
        return (-3.0 * f(0) + 4.0 * f(1) - f(2)) / kDoubleStep;
      case Scheme::kNone:
        break;
    }
    return std::nullopt;
  }

 private:
  enum class Scheme { kNone, kCentral, kBackward, kForward };

  Scheme scheme_ = Scheme::kNone;
  Integer lowest_ = 0;
  double points_[3];
  Interval intervals_[3];
};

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
  *found = evaluate(x, y, y2, search(x, *n, *q), *q, result) ? 1 : 0;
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
  const bool clear_early = derivatives_wanted && scratch.available() && row.rows() == 1 &&
                           row.columns() > 0 &&
                           disjoint(Span{derivatives, row.columns()}, Span{x, std::max(*nx, n)},
                                    Span{y, n}, Span{q, 1}, Span{value, 1});
  // In a table of kSearchFirstPoints or more the intervals are searched before the spline is built:
  // the searches need only the abscissae and overlap the setup's serial recurrences, and once
  // they are known the back-substitution can stop at the lowest entry of the second derivatives
  // that an evaluation reads (the entries below it are never used, so every result is that of
  // the whole solve). The derivative's points are searched that early only when nothing written
  // before their turn (the value, the cleared row) can change the tables or the query. Otherwise
  // the points are searched in their place and the whole solve is done.
  const bool search_first = scratch.available() && n >= kSearchFirstPoints;
  Interval at_query{0, -1};  // empty: the value fails
  if (values && search_first) at_query = search(x, n, *q);
  const bool derivative_early =
      search_first && clear_early &&
      (!values || disjoint(Span{value, 1}, Span{x, std::max(*nx, n)}, Span{y, n}, Span{q, 1}));
  QueryDerivative slope;
  if (derivative_early) slope.prepare(x, *nx, n, *q, true);
  Integer lowest = 1;  // the lowest entry of the second derivatives that is read
  if (search_first && (!derivatives_wanted || derivative_early)) {
    lowest = std::max<Integer>(
        1, std::min(values ? at_query.klo : n, derivatives_wanted ? slope.lowest() : n));
  }

  if (scratch.available()) {
    second_derivatives(x, y, y2, scratch.vector(1), n,
                       clear_early ? Zeros{derivatives, row.columns()} : Zeros{}, lowest);
  }

  if (values) {
    if (!search_first && scratch.available()) at_query = search(x, n, *q);
    double v = 0.0;
    if (evaluate(x, y, y2, at_query, *q, v)) {
      *value = v;
    } else {
      *value = 0.0;
      *status = su55::kStatusError;
      notice(kInputOutside);
    }
  }

  if (derivatives_wanted) {
    if (!clear_early) row.fill_row(1, 0.0);
    if (!derivative_early) slope.prepare(x, *nx, n, *q, scratch.available());
    const std::optional<double> derivative = slope.value(x, y, y2);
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
