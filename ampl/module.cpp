// su55_ampl: the library's stateless procedures as AMPL imported functions, for Pyomo, AMPL and
// every solver built on the AMPL Solver Library. The module exports funcadd_ASL alone; it holds
// its own copy of the library's code and calls the exported procedures with their fourteen
// arguments, as a host does.
//
// A call of a function: its arguments are checked (count, numbers only, no NaN, the element
// index); the procedure is called for the value, with the derivative row when the solver asks for
// the gradient (al->derivs) and uses a partial it carries (al->dig); the value part's status
// decides whether the call failed (status 4: arglist::Errmsg holds the library's first message
// line) or warned (status 2: the value is returned and the warning shown once through the
// solver's PrintF). The Hessian (al->hes, the upper triangle hes[i + j(j+1)/2], i <= j) is formed
// as signature.h's method for the row says. The derivatives part's failure, and the failure of
// an evaluation a Hessian needs, are derivative and Hessian errors as funcadd.h marks them (a
// leading ' and ").
//
// The module keeps no pointer to the AmplExports it is given, nor to any arglist: Pyomo frees
// its AmplExports after funcadd_ASL and hands every call an arglist without AmplExports.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "ampl_exports.h"
#include "messages.h"
#include "signature.h"

namespace su55::ampl {
namespace {

// The status cell's value before a call: no procedure sets 0, so 0 afterwards means not set.
constexpr std::int64_t kNotSet = 0;

// Steps relative to an argument's magnitude (absolute at 0): the cube root of the machine
// epsilon for central differences of values or of analytic derivative rows, its fourth root for
// second differences of values.
constexpr double kFirstStep = 6.0554544523933395e-06;
constexpr double kSecondStep = 1.220703125e-04;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

template <std::size_t I>
constexpr const ProcedureSpec& kRow = catalogue::procedures()[I];
template <std::size_t I>
constexpr Signature kSignature = signature(kRow<I>);
template <std::size_t I>
constexpr Name kName = function_name(kRow<I>);
template <std::size_t I>
constexpr Method kMethod = method(kRow<I>).method;

// What a status says of a call's values part: a computed result, one with a warning, or none.
enum class Outcome { kComputed, kWarning, kError };
constexpr Outcome judge(std::int64_t status) {
  if (status == kStatusError) return Outcome::kError;
  if (status == kStatusWarning) return Outcome::kWarning;
  return Outcome::kComputed;
}
constexpr bool in(unsigned long long set, std::int64_t status) {
  return status >= 0 && status < 64 && (set >> status & 1u) != 0;
}

// The sizes and offsets of one call of row I, its vectors carrying n values each.
template <std::size_t I>
struct Lists {
  static constexpr std::size_t kInputs = kRow<I>.inputs.size();
  std::array<std::int64_t, kInputs> input_sizes{};
  std::array<std::int64_t, kInputs> input_offsets{};
  std::array<std::int64_t, 1> output_sizes{};
  std::array<std::int64_t, 1> output_offsets{};
  std::int64_t input_values = 0;
  std::int64_t output_values = 0;

  constexpr explicit Lists(std::int64_t n) {
    const ProcedureSpec& row = kRow<I>;
    for (std::size_t k = 0; k < kInputs; ++k) {
      const std::int64_t size = row.inputs[k].kind == catalogue::ValueKind::kVector ? n : 1;
      input_sizes[k] = size;
      input_offsets[k] = row.origin + input_values;
      input_values += size;
    }
    output_values = row.outputs[0].length_of_input > 0 ? n : 1;
    output_sizes[0] = output_values;
    output_offsets[0] = row.origin;
  }
};

// The lists of a row without vectors, laid out once; the procedures only read them.
template <std::size_t I>
Lists<I>& fixed_lists() noexcept {
  static constinit Lists<I> lists{1};
  return lists;
}

// Calls row I's procedure with one call type on `inputs` (laid out as `lists` says); the output
// values go to `outputs`, the derivative rows (one per output value, a column per input value)
// to `derivatives` when the call type writes them. Returns the status cell (kNotSet when the
// procedure left it).
template <std::size_t I>
[[gnu::always_inline]] inline std::int64_t call(Lists<I>& lists, const double* inputs,
                                                double* outputs, double* derivatives,
                                                double call_type) noexcept {
  constexpr su55_procedure* procedure = entry(kRow<I>.name);
  std::int64_t status = kNotSet, reserved = 0, workspace_size = 0;
  std::int64_t rows = lists.output_values, columns = lists.input_values;
  double workspace = 0.0, unused_derivative = 0.0, type = call_type;
  // The procedures only read their inputs; the argument list is not const for the host's sake.
  procedure(const_cast<double*>(inputs), lists.input_sizes.data(), outputs,
            lists.output_sizes.data(), lists.input_offsets.data(), lists.output_offsets.data(),
            &status, &reserved, &workspace, &workspace_size,
            derivatives != nullptr ? derivatives : &unused_derivative, &rows, &columns, &type);
  return status;
}

// A buffer of n REALs: on the stack for small n, else from the heap for the call (null when the
// heap cannot supply it).
class Scratch {
 public:
  explicit Scratch(std::size_t n) {
    if (n <= kSmall) {
      data_ = small_;
    } else {
      large_.reset(new (std::nothrow) double[n]);
      data_ = large_.get();
    }
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  double* data() const { return data_; }

 private:
  static constexpr std::size_t kSmall = 256;
  double small_[kSmall];
  std::unique_ptr<double[]> large_;
  double* data_ = nullptr;
};

// ---- Arguments ----------------------------------------------------------------------------

// A short text made when the module is compiled.
struct Text {
  std::array<char, 200> chars{};
  std::size_t length = 0;
  constexpr void add(std::string_view s) {
    for (char c : s) chars[length++] = c;
  }
  constexpr void add(int v) {
    char digits[12];
    int d = 0;
    do {
      digits[d++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (d > 0) chars[length++] = digits[--d];
  }
  constexpr const char* c_str() const { return chars.data(); }
};

// "k, x1..xn" or "Pstart, Pend, Pbound, stage": the arguments in order.
template <std::size_t I>
consteval Text argument_list_text() {
  Text t;
  if (kSignature<I>.selector) t.add("k");
  for (const catalogue::ArgumentSpec& a : kRow<I>.inputs) {
    if (t.length != 0) t.add(", ");
    t.add(a.name);
    if (a.kind == catalogue::ValueKind::kVector) {
      t.add("1..");
      t.add(a.name);
      t.add("n");
    }
  }
  return t;
}

// "2n + 1 arguments (x1..xn, y1..yn, q) with n >= 1" or "4 arguments (Pstart, ...)".
template <std::size_t I>
consteval Text expected_text() {
  Text t;
  const Signature s = kSignature<I>;
  const int fixed = s.least() - s.vectors;
  if (s.variable()) {
    if (s.vectors > 1) t.add(s.vectors);
    t.add("n");
    if (fixed > 0) {
      t.add(" + ");
      t.add(fixed);
    }
  } else {
    t.add(fixed);
  }
  t.add(" arguments (");
  const Text list = argument_list_text<I>();
  t.add(std::string_view(list.chars.data(), list.length));
  t.add(s.variable() ? ") with n >= 1" : ")");
  return t;
}
template <std::size_t I>
constexpr Text kExpected = expected_text<I>();

// The catalogue's input argument that function argument i (from 0) belongs to, with the value's
// position in it (from 1, 0 for a scalar); null for the selector.
struct Belongs {
  const catalogue::ArgumentSpec* input = nullptr;
  long long element = 0;
};
template <std::size_t I>
Belongs belongs(int i, int n) {
  if (kSignature<I>.selector) {
    if (i == 0) return {};
    --i;
  }
  for (const catalogue::ArgumentSpec& a : kRow<I>.inputs) {
    const bool vector = a.kind == catalogue::ValueKind::kVector;
    const int values = vector ? n : 1;
    if (i < values) return {&a, vector ? i + 1 : 0};
    i -= values;
  }
  return {};
}

// The checked arguments of one call.
struct Call {
  const double* args = nullptr;  // al->ra
  int count = 0;                 // al->nr
  int n = 1;                     // the vectors' length
  std::int64_t k = 0;            // the selected output value (from 1), with a selector
  const char* dig = nullptr;
  bool used(int i) const { return dig == nullptr || dig[i] == 0; }
  bool any_used() const { return next_used(0) < count; }
  // The first used argument from i on, or count.
  int next_used(int i) const {
    if (dig == nullptr || i >= count) return i;
    const void* at = std::memchr(dig + i, 0, static_cast<std::size_t>(count - i));
    return at == nullptr ? count : static_cast<int>(static_cast<const char*>(at) - dig);
  }
};

// True when a value is NaN. A table's test compares two values an instruction and branches once,
// so that it stays cheap beside the lookup; a fixed argument list is tested unrolled.
bool any_nan(const double* x, int n) {
  int i = 0;
  int found = 0;
#if defined(__x86_64__) || defined(_M_X64)
  __m128d low = _mm_setzero_pd(), high = _mm_setzero_pd();
  for (; i + 4 <= n; i += 4) {
    const __m128d a = _mm_loadu_pd(x + i), b = _mm_loadu_pd(x + i + 2);
    low = _mm_or_pd(low, _mm_cmpunord_pd(a, a));
    high = _mm_or_pd(high, _mm_cmpunord_pd(b, b));
  }
  found = _mm_movemask_pd(_mm_or_pd(low, high));
#endif
  for (; i < n; ++i) found |= x[i] != x[i];
  return found != 0;
}
template <int N>
bool any_nan_fixed(const double* x) {
  bool found = false;
  for (int i = 0; i < N; ++i) found |= x[i] != x[i];
  return found;
}

// The element index of a function with a selector: a whole number from 1 to n.
template <std::size_t I>
bool check_selector(arglist* al, Call& c) {
  if constexpr (kSignature<I>.selector) {
    const double k = c.args[0];
    if (!(k >= 1.0 && k <= static_cast<double>(c.n) && k == std::floor(k))) {
      al->Errmsg =
          error_format("element index k = %.17g is not a whole number from 1 to %d", k, c.n);
      return false;
    }
    c.k = static_cast<std::int64_t>(k);
  }
  return true;
}

// Why the arguments are not a call of the function, in al->Errmsg. Kept out of the calls' way.
template <std::size_t I>
[[gnu::cold, gnu::noinline]] bool refuse_arguments(arglist* al, const Call& c) {
  if (al->n != al->nr || al->nr < 0) {
    al->Errmsg = error_format("%s expected, not text", kExpected<I>.c_str());
  } else if (c.n < 1) {
    al->Errmsg = error_format("%s expected, %d given", kExpected<I>.c_str(), al->nr);
  } else if (al->ra == nullptr) {
    al->Errmsg = error_format("no argument values given");
  } else {
    for (int i = 0; i < al->nr; ++i) {
      if (!std::isnan(al->ra[i])) continue;
      const Belongs b = belongs<I>(i, c.n);
      const std::string_view name = b.input != nullptr ? b.input->name : "k";
      if (b.element != 0) {
        al->Errmsg = error_format("argument %d (%.*s%lld) is not a number", i + 1,
                                  static_cast<int>(name.size()), name.data(), b.element);
      } else {
        al->Errmsg = error_format("argument %d (%.*s) is not a number", i + 1,
                                  static_cast<int>(name.size()), name.data());
      }
      break;
    }
  }
  return false;
}

// Checks the arguments; false, with al->Errmsg set, when they are not a call of the function.
template <std::size_t I>
bool check_arguments(arglist* al, Call& c) {
  constexpr Signature s = kSignature<I>;
  c.count = al->nr;
  c.n = s.vector_length(c.count);
  if (al->n != al->nr || c.n < 1 || al->ra == nullptr) [[unlikely]]
    return refuse_arguments<I>(al, c);
  c.args = al->ra;
  c.dig = al->dig;
  bool nan = false;
  if constexpr (!s.variable()) {
    nan = any_nan_fixed<s.least()>(c.args);
  } else if constexpr (kMethod<I>.gradient != Gradient::kLibraryQuery) {
    nan = any_nan(c.args, c.count);
  }
  if (nan) [[unlikely]]
    return refuse_arguments<I>(al, c);
  return check_selector<I>(al, c);
}

// ---- Outcomes -------------------------------------------------------------------------------

// The values part's outcome other than a computed result: true for a warning (shown once),
// false with al->Errmsg set to the library's first message line for an error.
template <std::size_t I>
[[gnu::cold, gnu::noinline]] bool accept_failure(arglist* al, std::int64_t status) {
  if (judge(status) == Outcome::kError) {
    al->Errmsg = error_text(0, captured_first_line());
    clear_captured();
    return false;
  }
  warn_once(al->AE, kName<I>.view(), captured_message());
  clear_captured();
  return true;
}

// The values part's outcome: true for a computed value (its warning shown once), false with
// al->Errmsg set to the library's first message line.
template <std::size_t I>
bool accept_values(arglist* al, std::int64_t status) {
  if (judge(status) == Outcome::kComputed) [[likely]]
    return true;
  return accept_failure<I>(al, status);
}

// The outcome of a call made for a derivative or a Hessian only: anything but a computed result
// sets al->Errmsg to `quote` and the library's latest first line (or `fallback`).
[[gnu::cold, gnu::noinline]] bool refuse_stencil(arglist* al, char quote,
                                                 std::string_view fallback) {
  const std::string_view line = captured_latest_line();
  al->Errmsg = error_text(quote, line.empty() ? fallback : line);
  clear_captured();
  return false;
}
bool accept_stencil(arglist* al, std::int64_t status, char quote, std::string_view fallback) {
  if (judge(status) == Outcome::kComputed) [[likely]]
    return true;
  return refuse_stencil(al, quote, fallback);
}

// hes[i + j(j+1)/2] for i <= j.
constexpr std::size_t upper(int i, int j) {
  if (i > j) std::swap(i, j);
  return static_cast<std::size_t>(i) +
         static_cast<std::size_t>(j) * static_cast<std::size_t>(j + 1) / 2;
}

// Writes 0 to every Hessian element whose two arguments are both used: whole columns where every
// partial is used, else the used arguments, found a block of dig at a time.
void zero_hessian(real* hes, const Call& c) {
  if (c.dig == nullptr) {
    std::fill_n(hes, upper(c.count - 1, c.count - 1) + 1, 0.0);
    return;
  }
  for (int j = c.next_used(0); j < c.count; j = c.next_used(j + 1))
    for (int i = c.next_used(0); i <= j; i = c.next_used(i + 1)) hes[upper(i, j)] = 0.0;
}

// The two points of a step about x: relative, absolute at 0, as they round.
struct Step {
  double plus, minus;
  double width() const { return plus - minus; }
};
Step step(double x, double relative) {
  const double h = x != 0.0 ? relative * std::fabs(x) : relative;
  return {x + h, x - h};
}

// ---- Evaluations ----------------------------------------------------------------------------

// The function's value at `args` (the call's own, or a shifted copy laid out the same way).
template <std::size_t I>
double value_at(Lists<I>& lists, const Call& c, const double* args, double* outputs,
                std::int64_t& status) {
  const double* inputs = args + kSignature<I>.first_input();
  if constexpr (kSignature<I>.selector) {
    status = call<I>(lists, inputs, outputs, nullptr, kCallValues);
    return outputs[c.k - 1];
  } else {
    double out = 0.0;
    status = call<I>(lists, inputs, &out, nullptr, kCallValues);
    return out;
  }
}

// Whether the procedure reads argument i: the selector and every input the row marks read.
template <std::size_t I>
bool reads(int i, int n) {
  const Belongs b = belongs<I>(i, n);
  return b.input == nullptr || b.input->read;
}

// The value and the library's derivative row in one call of type 4 (the row to `row`). Returns
// false with al->Errmsg set when the values part failed; `row_failed` tells whether the
// derivatives part did (al->Errmsg then holds its derivative error).
template <std::size_t I>
bool values_and_row(arglist* al, Lists<I>& lists, const Call& c, double& value, double* row,
                    bool& row_failed) {
  constexpr unsigned long long derivative_set = derivative_statuses(kRow<I>);
  const double* inputs = c.args + kSignature<I>.first_input();
  std::int64_t status = call<I>(lists, inputs, &value, row, kCallValuesAndDerivatives);
  row_failed = in(derivative_set, status);
  if (row_failed) {
    // The derivatives part wrote the status after the values part: the values part alone is
    // asked again to tell what it gave. Its notice, if any, printed first.
    char notice[kLineCharacters];
    const std::string_view latest = captured_latest_line();
    const std::size_t length = std::min(latest.size(), sizeof notice);
    std::copy_n(latest.data(), length, notice);
    clear_captured();
    status = call<I>(lists, inputs, &value, nullptr, kCallValues);
    if (!accept_values<I>(al, status)) return false;
    al->Errmsg = error_text('\'', std::string_view(notice, length));
    return true;
  }
  return accept_values<I>(al, status);
}

// ---- Hessians -------------------------------------------------------------------------------

// Central differences of the library's derivative rows (call type 3), symmetrised.
template <std::size_t I>
[[gnu::noinline, gnu::flatten]] bool gradient_difference_hessian(arglist* al, Lists<I>& lists,
                                                                 const Call& c) {
  static_assert(!kSignature<I>.variable(), "gradient differences need a fixed argument count");
  constexpr int m = kSignature<I>.least();
  std::array<double, m> shifted{};
  std::copy_n(c.args, m, shifted.begin());
  // column[j][i]: d g_i / d x_j; only used columns are written, and only those are read.
  std::array<std::array<double, m>, m> column;
  for (int j = 0; j < m; ++j) {
    if (!c.used(j)) continue;
    const Step s = step(c.args[j], kFirstStep);
    std::array<double, m> plus, minus;  // the library writes every column of its row
    double out = 0.0;
    shifted[j] = s.plus;
    const std::int64_t status_plus =
        call<I>(lists, shifted.data(), &out, plus.data(), kCallDerivatives);
    shifted[j] = s.minus;
    const std::int64_t status_minus =
        call<I>(lists, shifted.data(), &out, minus.data(), kCallDerivatives);
    shifted[j] = c.args[j];
    if (!accept_stencil(al, status_plus, '"', "a shifted derivative failed") ||
        !accept_stencil(al, status_minus, '"', "a shifted derivative failed"))
      return false;
    const double inverse = 1.0 / s.width();
    for (int i = 0; i < m; ++i) column[j][i] = (plus[i] - minus[i]) * inverse;
  }
  for (int j = 0; j < m; ++j) {
    if (!c.used(j)) continue;
    for (int i = 0; i <= j; ++i)
      if (c.used(i)) al->hes[upper(i, j)] = 0.5 * (column[j][i] + column[i][j]);
  }
  return true;
}

// Central differences of the values for the gradient, second central differences for the
// Hessian (either may be null), over the used arguments the procedure reads; the others' partials
// are 0.
template <std::size_t I>
[[gnu::noinline, gnu::flatten]] bool value_difference_derivatives(arglist* al, Lists<I>& lists,
                                                                  const Call& c, double value,
                                                                  double* outputs, real* gradient,
                                                                  real* hessian) {
  Scratch shifted(static_cast<std::size_t>(c.count));
  if (shifted.data() == nullptr) {
    al->Errmsg = error_text('\'', "no memory for the difference quotients");
    return false;
  }
  double* x = shifted.data();
  std::copy_n(c.args, c.count, x);
  auto active = [&](int j) { return c.used(j) && reads<I>(j, c.n); };
  // f at x with argument i at a and argument j at b (i == j: one shift).
  std::int64_t status = kNotSet;
  auto at = [&](int i, double a, int j, double b) {
    x[i] = a;
    x[j] = b;
    const double f = value_at<I>(lists, c, x, outputs, status);
    x[i] = c.args[i];
    x[j] = c.args[j];
    return f;
  };
  if (gradient != nullptr) {
    for (int j = 0; j < c.count; ++j) {
      if (!c.used(j)) continue;
      gradient[j] = 0.0;
      if (!active(j)) continue;
      const Step s = step(c.args[j], kFirstStep);
      const double plus = at(j, s.plus, j, s.plus);
      if (!accept_stencil(al, status, '\'', "a shifted evaluation failed")) return false;
      const double minus = at(j, s.minus, j, s.minus);
      if (!accept_stencil(al, status, '\'', "a shifted evaluation failed")) return false;
      gradient[j] = (plus - minus) / s.width();
    }
  }
  if (hessian == nullptr) return true;
  zero_hessian(hessian, c);
  for (int j = 0; j < c.count; ++j) {
    if (!active(j)) continue;
    const Step sj = step(c.args[j], kSecondStep);
    const double plus = at(j, sj.plus, j, sj.plus);
    if (!accept_stencil(al, status, '"', "a shifted evaluation failed")) return false;
    const double minus = at(j, sj.minus, j, sj.minus);
    if (!accept_stencil(al, status, '"', "a shifted evaluation failed")) return false;
    const double up = sj.plus - c.args[j], down = c.args[j] - sj.minus;
    hessian[upper(j, j)] = 2.0 * ((plus - value) / up - (value - minus) / down) / (up + down);
    for (int i = 0; i < j; ++i) {
      if (!active(i)) continue;
      const Step si = step(c.args[i], kSecondStep);
      double f[4];
      const double a[2] = {si.plus, si.minus}, b[2] = {sj.plus, sj.minus};
      for (int corner = 0; corner < 4; ++corner) {
        f[corner] = at(i, a[corner >> 1], j, b[corner & 1]);
        if (!accept_stencil(al, status, '"', "a shifted evaluation failed")) return false;
      }
      hessian[upper(i, j)] = (f[0] - f[1] - f[2] + f[3]) / (si.width() * sj.width());
    }
  }
  return true;
}

// The spline's second derivative in the query: on the table's piece [x_lo, x_hi] around q the
// spline is one cubic, which passes through the piece's two knots, through `value` at q and
// through the library's value at a point inside the piece at least a sixth of the piece from q
// (within a sixth of a knot, q itself is left out for two such points); its second derivative at
// q is exact but for rounding. The table columns' second derivatives are zero, as their first
// derivatives.
template <std::size_t I>
[[gnu::noinline, gnu::flatten]] bool spline_hessian(arglist* al, Lists<I>& lists, const Call& c,
                                                    double value) {
  zero_hessian(al->hes, c);
  const int q_index = c.count - 1;
  if (!c.used(q_index)) return true;
  const int n = c.n;
  const double* x = c.args;
  const double* y = c.args + n;
  const double q = c.args[q_index];
  if (n < 2 || !(q >= x[0] && q <= x[n - 1])) {
    al->Errmsg = error_text('"', "no second derivative outside the table");
    return false;
  }
  int lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    if (x[mid] > q)
      hi = mid;
    else
      lo = mid;
  }
  const double width = x[hi] - x[lo];
  const double third = x[lo] + width / 3.0, two_thirds = x[lo] + 2.0 * width / 3.0;
  // The four points, and which of them the library is asked for.
  double p[4] = {x[lo], q, q - x[lo] < 0.5 * width ? two_thirds : third, x[hi]};
  double f[4] = {y[lo], value, 0.0, y[hi]};
  bool ask[4] = {false, false, true, false};
  if (std::fmin(q - x[lo], x[hi] - q) < width / 6.0) {
    p[1] = third;
    p[2] = two_thirds;
    ask[1] = true;
  }
  Scratch shifted(static_cast<std::size_t>(c.count));
  if (shifted.data() == nullptr) {
    al->Errmsg = error_text('"', "no memory for the second derivative");
    return false;
  }
  std::copy_n(c.args, c.count, shifted.data());
  for (int k = 1; k <= 2; ++k) {
    if (!ask[k]) continue;
    std::int64_t status = kNotSet;
    shifted.data()[q_index] = p[k];
    f[k] = value_at<I>(lists, c, shifted.data(), nullptr, status);
    if (!accept_stencil(al, status, '"', "an evaluation inside the piece failed")) return false;
  }
  // The second derivative of the cubic through the four points (Lagrange's form): basis k is the
  // product of (t - p_m) over m != k, whose second derivative is 2 * sum of (t - p_m).
  double second = 0.0;
  for (int k = 0; k < 4; ++k) {
    double sum = 0.0, denominator = 1.0;
    for (int m = 0; m < 4; ++m) {
      if (m == k) continue;
      sum += q - p[m];
      denominator *= p[k] - p[m];
    }
    second += f[k] * 2.0 * sum / denominator;
  }
  al->hes[upper(q_index, q_index)] = second;
  return true;
}

// A guess of a settled value, only ever compared with the library's: the limiter's value as its
// row describes it (lo when lo >= v, else hi when v >= hi, else v); any other row's first input.
template <std::size_t I>
double settled_guess(const double* inputs) {
  constexpr const ProcedureSpec& row = kRow<I>;
  if constexpr (row.name == catalogue::row("SU55IF_SPLIM").name) {
    const double v = inputs[catalogue::input(row, "v") - 1];
    const double lo = inputs[catalogue::input(row, "lo") - 1];
    const double hi = inputs[catalogue::input(row, "hi") - 1];
    return lo >= v ? lo : v >= hi ? hi : v;
  } else {
    return inputs[0];
  }
}

// ---- The functions --------------------------------------------------------------------------

template <std::size_t I>
real evaluate_checked(arglist* al, const Call& c, Lists<I>& lists) {
  constexpr Method m = kMethod<I>;
  real* const derivs = al->derivs != nullptr && c.any_used() ? al->derivs : nullptr;
  real* const hes = al->hes != nullptr && c.any_used() ? al->hes : nullptr;
  const double* inputs = c.args + kSignature<I>.first_input();
  double value = 0.0;

  if constexpr (m.gradient == Gradient::kLibrary) {
    bool row_failed = false;
    if (derivs != nullptr) {
      if (!values_and_row<I>(al, lists, c, value, derivs, row_failed) || row_failed) return value;
    } else if (!accept_values<I>(al, call<I>(lists, inputs, &value, nullptr, kCallValues))) {
      return value;
    }
    if (hes != nullptr) gradient_difference_hessian<I>(al, lists, c);
    return value;
  } else if constexpr (m.gradient == Gradient::kLibrarySettled) {
    // The row a host gets that called for the values first: the one formed with the output cell
    // holding the value. One call of type 4 with the cell holding a guess of the value gives it
    // when the value is the guess; otherwise the row is formed again on the settled cell.
    if (derivs == nullptr) {
      accept_values<I>(al, call<I>(lists, inputs, &value, nullptr, kCallValues));
      if (hes != nullptr) zero_hessian(hes, c);
      return value;
    }
    const double guess = settled_guess<I>(inputs);
    value = guess;
    if (!accept_values<I>(al, call<I>(lists, inputs, &value, derivs, kCallValuesAndDerivatives)))
      return value;
    if (value != guess) {
      double cell = value;
      const std::int64_t status = call<I>(lists, inputs, &cell, derivs, kCallDerivatives);
      if (!accept_stencil(al, status, '\'', "the derivative failed")) return value;
    }
    if (hes != nullptr) zero_hessian(hes, c);
    return value;
  } else if constexpr (m.gradient == Gradient::kLibraryQuery) {
    // Only the query's partial carries information: the library is asked for its row only when
    // that partial is used. The table is not tested for NaN beforehand, which would read it once
    // more at the cost of the lookup's own comparison of it: a NaN abscissa leaves the table
    // unordered (an error), a NaN ordinate or query makes the value NaN, and either sends the
    // call to the test of its arguments, which reports the NaN one.
    const int q_index = c.count - 1;
    bool ok = true;
    if (derivs != nullptr && c.used(q_index)) {
      bool row_failed = false;
      ok = values_and_row<I>(al, lists, c, value, derivs, row_failed) && !row_failed;
    } else {
      ok = accept_values<I>(al, call<I>(lists, inputs, &value, nullptr, kCallValues));
      if (ok && derivs != nullptr)
        for (int i = 0; i < c.count; ++i)
          if (c.used(i)) derivs[i] = 0.0;
    }
    if ((!ok || std::isnan(value)) && any_nan(c.args, c.count)) {
      refuse_arguments<I>(al, c);
      return kNaN;
    }
    if (ok && hes != nullptr) spline_hessian<I>(al, lists, c, value);
    return value;
  } else if constexpr (m.gradient == Gradient::kFraction) {
    Scratch outputs(static_cast<std::size_t>(c.n));
    if (outputs.data() == nullptr) {
      al->Errmsg = error_text(0, "no memory for the fractions");
      return kNaN;
    }
    std::int64_t status = kNotSet;
    value = value_at<I>(lists, c, c.args, outputs.data(), status);
    if (!accept_values<I>(al, status) || (derivs == nullptr && hes == nullptr)) return value;
    // y_k = |x_k| / S with S = sum |x_i|: d y_k / d x_i = sgn(x_i) (d_ik - y_k) / S and
    // d2 y_k / d x_i d x_j = -sgn(x_i) sgn(x_j) (d_ik + d_jk - 2 y_k) / S^2 (the index k itself
    // has partials 0).
    const double* x = inputs;
    double sum = 0.0;
    for (int i = 0; i < c.n; ++i) sum += std::fabs(x[i]);
    if (!(sum > 0.0 && std::isfinite(sum))) {
      al->Errmsg = error_text('\'', "no derivative of the fractions where every x is 0");
      return value;
    }
    const int k = static_cast<int>(c.k) - 1;
    auto sign = [](double v) { return v > 0.0 ? 1.0 : v < 0.0 ? -1.0 : 0.0; };
    if (derivs != nullptr) {
      if (c.used(0)) derivs[0] = 0.0;
      for (int i = 0; i < c.n; ++i)
        if (c.used(i + 1)) derivs[i + 1] = sign(x[i]) * ((i == k ? 1.0 : 0.0) - value) / sum;
    }
    if (hes != nullptr) {
      zero_hessian(hes, c);
      const double scale = 1.0 / (sum * sum);
      for (int j = 0; j < c.n; ++j) {
        if (!c.used(j + 1)) continue;
        for (int i = 0; i <= j; ++i) {
          if (!c.used(i + 1)) continue;
          const double deltas = (i == k ? 1.0 : 0.0) + (j == k ? 1.0 : 0.0);
          hes[upper(i + 1, j + 1)] = -sign(x[i]) * sign(x[j]) * (deltas - 2.0 * value) * scale;
        }
      }
    }
    return value;
  } else {
    static_assert(m.gradient == Gradient::kValueDifferences);
    Scratch outputs(kSignature<I>.selector ? static_cast<std::size_t>(c.n) : 0);
    std::int64_t status = kNotSet;
    value = value_at<I>(lists, c, c.args, outputs.data(), status);
    if (!accept_values<I>(al, status) || (derivs == nullptr && hes == nullptr)) return value;
    value_difference_derivatives<I>(al, lists, c, value, outputs.data(), derivs, hes);
    return value;
  }
}

// One call of a function. Flattened: the checks, the procedure's entry and its kernel are one
// body, so that a function costs its procedure's call and little more (the Hessians, the refusals
// and the spline's general lookup stay calls of their own).
template <std::size_t I>
[[gnu::flatten]] real evaluate(arglist* al) noexcept {
  if (al == nullptr) return kNaN;
  Call c;
  if (!check_arguments<I>(al, c)) return kNaN;
  if constexpr (kSignature<I>.variable()) {
    Lists<I> lists{c.n};
    return evaluate_checked<I>(al, c, lists);
  } else {
    return evaluate_checked<I>(al, c, fixed_lists<I>());
  }
}

template <std::size_t I>
void add_function(AmplExports* ae) {
  if constexpr (qualifies(kRow<I>)) {
    ae->Addfunc(kName<I>.c_str(), &evaluate<I>, FUNCADD_REAL_VALUED, kSignature<I>.addfunc_count(),
                nullptr, ae);
  }
}

template <std::size_t... I>
void add_functions(AmplExports* ae, std::index_sequence<I...>) {
  (add_function<I>(ae), ...);
}

}  // namespace
}  // namespace su55::ampl

// Registers every function with the solver's (or Pyomo's) addfunc. Nothing of `ae` is kept.
extern "C" SU55_AMPL_EXPORT void funcadd_ASL(AmplExports* ae) {
  if (ae == nullptr || ae->Addfunc == nullptr) return;
  su55::ampl::bind_print_handler();
  su55::ampl::add_functions(ae, std::make_index_sequence<su55::catalogue::procedures().size()>{});
}
