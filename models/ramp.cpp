// Pressure-ramp coefficients. The value block decides the coefficient, `status` and any message;
// the derivative block works from the inputs alone, so a call that ends in an error still
// reports the formula's derivatives.
#include "ramp.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "su55/kernel/kernel.h"  // call types, DerivativeMatrix
#include "suprint.h"             // SuPrintF

namespace {

using su55::DerivativeMatrix;
using su55::Integer;
using su55::Real;

// Messages are composed into a blank-padded buffer of this length before they are printed.
constexpr std::size_t kMessageLength = 512;

// The pieces of a message, laid end to end from the buffer's first position. A backslash-n pair
// marks a line break; the message routine turns it into one. The values are referenced in the
// order stage, Pstart, Pend, Pbound: "%5.0f" takes the stage, the three "%8.4f" the pressures.
constexpr std::string_view kIncorrect = "are incorrect. The feed/product pressure is\\n";
constexpr std::string_view kPstartLine = "  Pstart: %8.4f\\n";
constexpr std::string_view kPendLine = "  Pend:   %8.4f\\n";
constexpr std::string_view kPboundLine = "  Pbound: %8.4f\\n\\n";

// The feed/product pressure lies below a rising ramp.
constexpr std::string_view kBelowRisingRamp[] = {
    "ERROR: Pressure specifications for stage %5.0f\\n",
    kIncorrect,
    "less than the ramp start pressure.\\n",
    kPstartLine,
    kPendLine,
    kPboundLine,
    "Run terminated.\\n",
};

// The feed/product pressure lies above a falling ramp.
constexpr std::string_view kAboveFallingRamp[] = {
    "ERROR: Pressure specifications for stage %5.0f\\n",
    kIncorrect,
    "greater than the ramp start pressure.\\n",
    kPstartLine,
    kPendLine,
    kPboundLine,
    "Run terminated.\\n",
};

// The feed/product pressure lies on or between the ramp's end points.
constexpr std::string_view kOnOrBetweenRamp[] = {
    "WARNING: Pressure specifications for stage %5.0f\\n",
    kIncorrect,
    "either equal to or between the ramp start\\n",
    "and end pressures.\\n",
    kPstartLine,
    kPendLine,
    kPboundLine,
    "A default value of 1 will be used for the\\n",
    "ramp coefficient.\\n",
};

constexpr std::size_t composed_length(std::span<const std::string_view> pieces) {
  std::size_t length = 0;
  for (std::string_view piece : pieces) length += piece.size();
  return length;
}

static_assert(composed_length(kBelowRisingRamp) == 199);
static_assert(composed_length(kAboveFallingRamp) == 202);
static_assert(composed_length(kOnOrBetweenRamp) == 273);

constexpr Integer kCodeError = -1;
constexpr Integer kCodeWarning = 2;

// The four inputs as the value and derivative blocks see them.
struct Ramp {
  const Real* pstart;
  const Real* pend;
  const Real* pbound;
  const Real* stage;

  Real a() const { return *pend - *pbound; }
  Real b() const { return *pstart - *pbound; }
  // A rising ramp whose feed/product pressure lies below its start.
  bool below_rising() const { return *pend > *pstart && *pstart > *pbound; }
  // A falling ramp whose feed/product pressure lies above its start.
  bool above_falling() const { return *pstart > *pend && *pbound > *pstart; }
};

// Composes `pieces` into a blank-padded buffer and prints it with the ramp's values.
void print_ramp_message(Integer code, std::span<const std::string_view> pieces, const Ramp& r) {
  std::array<char, kMessageLength> buffer;
  buffer.fill(' ');
  auto at = buffer.begin();
  for (std::string_view piece : pieces) at = std::copy(piece.begin(), piece.end(), at);
  static constexpr Real kUnused = 0.0;
  SuPrintF(&code, buffer.data(), r.stage, r.pstart, r.pend, r.pbound, &kUnused, buffer.size());
}

// Sets the coefficient and `status`, and prints the message, for one of the three cases that fall
// back to a coefficient of 1.
void use_default(double* coefficient, std::int64_t* status, Integer status_value, Integer code,
                 std::span<const std::string_view> pieces, const Ramp& r) {
  *coefficient = 1.0;
  *status = status_value;
  print_ramp_message(code, pieces, r);
}

// Row 1 of the derivative matrix. Where the formula's product is 0 or less the coefficient is
// the constant default: the row is zero over every column the host passed. Otherwise the four
// partial derivatives `formula()` gives go to columns 1 to 4; it is called only then, so no
// division by zero is ever made.
template <class Formula>
void write_derivative_row(const DerivativeMatrix& m, Real product, Formula formula) {
  if (product <= 0) {
    m.fill_row(1, 0.0);
    return;
  }
  const std::array<Real, 4> row = formula();
  for (Integer j = 1; j <= 4; ++j) m.set(1, j, row[j - 1]);
}

void write_ratio_derivatives(const Ramp& r, double* derivatives, Integer rows, Integer columns) {
  const Real a = r.a();
  const Real b = r.b();
  write_derivative_row(DerivativeMatrix{derivatives, rows, columns}, a * b, [&] {
    return std::array<Real, 4>{-a / (b * b), 1 / b, -1 / b + a / (b * b), 0.0};
  });
}

}  // namespace

extern "C" void SU55_KRCALC(const double* pstart, const double* pend, const double* pbound,
                            const double* stage, double* coefficient, std::int64_t* status,
                            double* derivatives, const std::int64_t* derivative_rows,
                            const std::int64_t* derivative_columns, const std::int64_t* call_type) {
  const Ramp r{pstart, pend, pbound, stage};
  if (su55::computes_values(*call_type)) {
    if (r.below_rising()) {
      use_default(coefficient, status, su55::kStatusError, kCodeError, kBelowRisingRamp, r);
    } else if (r.above_falling()) {
      use_default(coefficient, status, su55::kStatusError, kCodeError, kAboveFallingRamp, r);
    } else if (r.a() * r.b() <= 0) {
      use_default(coefficient, status, su55::kStatusWarning, kCodeWarning, kOnOrBetweenRamp, r);
    } else {
      *coefficient = r.a() / r.b();
      *status = su55::kStatusSuccess;
    }
  }
  if (su55::computes_derivatives(*call_type)) {
    write_ratio_derivatives(r, derivatives, *derivative_rows, *derivative_columns);
  }
}

extern "C" void SU55_KR1CALC(const double* pstart, const double* pend, const double* pbound,
                             const double* stage, double* coefficient, std::int64_t* status,
                             double* derivatives, const std::int64_t* derivative_rows,
                             const std::int64_t* derivative_columns,
                             const std::int64_t* call_type) {
  const Ramp r{pstart, pend, pbound, stage};
  if (su55::computes_values(*call_type)) {
    if (r.a() * r.b() <= 0) {
      *coefficient = 1.0;
      *status = su55::kStatusSuccess;
    } else if (r.below_rising()) {
      use_default(coefficient, status, su55::kStatusError, kCodeError, kBelowRisingRamp, r);
    } else if (r.above_falling()) {
      use_default(coefficient, status, su55::kStatusError, kCodeError, kAboveFallingRamp, r);
    } else {
      *coefficient = r.a() / r.b();
      *status = su55::kStatusSuccess;
    }
  }
  if (su55::computes_derivatives(*call_type)) {
    write_ratio_derivatives(r, derivatives, *derivative_rows, *derivative_columns);
  }
}

extern "C" void SU55_KR2CALC(const double* x1, const double* x2, const double* x3, const double* x4,
                             double* coefficient, std::int64_t* status, double* derivatives,
                             const std::int64_t* derivative_rows,
                             const std::int64_t* derivative_columns,
                             const std::int64_t* call_type) {
  const Real n = (1 + *x4) * *x2 - *x1 - *x4 * *x3;
  const Real d = *x4 * (*x1 - *x3);
  if (su55::computes_values(*call_type)) {
    if (n * d <= 0) {
      *coefficient = 1.0;  // the default leaves `status` as it was
    } else {
      *coefficient = n / d;
      *status = su55::kStatusSuccess;
    }
  }
  if (su55::computes_derivatives(*call_type)) {
    const DerivativeMatrix m{derivatives, *derivative_rows, *derivative_columns};
    write_derivative_row(m, n * d, [&] {
      const Real d2 = d * d;
      return std::array<Real, 4>{-1 / d - *x4 * n / d2, (1 + *x4) / d, *x4 * n / d2 - *x4 / d,
                                 (*x2 - *x3) / d - n * (*x1 - *x3) / d2};
    });
  }
}
