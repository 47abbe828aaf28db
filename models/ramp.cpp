// Pressure-ramp coefficients. The value block decides the coefficient, `status` and any message;
// the derivative block works from the inputs alone, so a call that ends in an error still
// reports the formula's derivatives.
#include "ramp.h"

#include <algorithm>
#include <array>

#include "su55/kernel/kernel.h"  // call types, DerivativeMatrix
#include "suprint.h"             // SuPrintF

namespace {

using su55::DerivativeMatrix;
using su55::Integer;
using su55::Real;

namespace catalogue = su55::catalogue;

// The messages, as padded strings of 512 characters made from the catalogue's texts: each line
// break a backslash-n pair (the last line's too), which the message routine turns into one. The
// values are referenced in the order stage, Pstart, Pend, Pbound: "%5.0f" takes the stage, the
// three "%8.4f" the pressures.
constexpr std::size_t kMessageLength = 512;
template <const catalogue::MessageSpec& M>
constexpr auto kPadded = catalogue::padded_text<M, kMessageLength, catalogue::LastLine::kBreak>();

// A message and the status that goes with it, as the catalogue pairs them.
struct Outcome {
  const catalogue::StatusSpec& status;
  const catalogue::MessageSpec& message;
  const std::array<char, kMessageLength>& text;
};
constexpr Outcome kBelowRisingRamp{catalogue::kRampWrongSideError, catalogue::kRampBelow,
                                   kPadded<catalogue::kRampBelow>};
constexpr Outcome kAboveFallingRamp{catalogue::kRampWrongSideError, catalogue::kRampAbove,
                                    kPadded<catalogue::kRampAbove>};
constexpr Outcome kOnOrBetweenRamp{catalogue::kRampBetweenWarning, catalogue::kRampBetween,
                                   kPadded<catalogue::kRampBetween>};
static_assert(*kBelowRisingRamp.status.message == kBelowRisingRamp.message.code &&
              *kAboveFallingRamp.status.message == kAboveFallingRamp.message.code &&
              *kOnOrBetweenRamp.status.message == kOnOrBetweenRamp.message.code);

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

// Sets the coefficient and `status`, and prints the message with the ramp's values, for one of
// the three cases that fall back to a coefficient of 1.
void use_default(double* K, std::int64_t* status, const Outcome& outcome, const Ramp& r) {
  *K = 1.0;
  *status = outcome.status.value;
  const Integer code = outcome.message.code;
  static constexpr Real kUnused = 0.0;
  SuPrintF(&code, outcome.text.data(), r.stage, r.pstart, r.pend, r.pbound, &kUnused,
           outcome.text.size());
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

extern "C" void SU55_KRCALC(const double* Pstart, const double* Pend, const double* Pbound,
                            const double* stage, double* K, std::int64_t* status,
                            double* derivatives, const std::int64_t* derivative_rows,
                            const std::int64_t* derivative_columns, const std::int64_t* call_type) {
  const Ramp r{Pstart, Pend, Pbound, stage};
  if (su55::computes_values(*call_type)) {
    if (r.below_rising()) {
      use_default(K, status, kBelowRisingRamp, r);
    } else if (r.above_falling()) {
      use_default(K, status, kAboveFallingRamp, r);
    } else if (r.a() * r.b() <= 0) {
      use_default(K, status, kOnOrBetweenRamp, r);
    } else {
      *K = r.a() / r.b();
      *status = catalogue::kRampComputed.value;
    }
  }
  if (su55::computes_derivatives(*call_type)) {
    write_ratio_derivatives(r, derivatives, *derivative_rows, *derivative_columns);
  }
}

extern "C" void SU55_KR1CALC(const double* Pstart, const double* Pend, const double* Pbound,
                             const double* stage, double* K, std::int64_t* status,
                             double* derivatives, const std::int64_t* derivative_rows,
                             const std::int64_t* derivative_columns,
                             const std::int64_t* call_type) {
  const Ramp r{Pstart, Pend, Pbound, stage};
  if (su55::computes_values(*call_type)) {
    if (r.a() * r.b() <= 0) {
      *K = 1.0;
      *status = catalogue::kRamp1ComputedOrDefault.value;
    } else if (r.below_rising()) {
      use_default(K, status, kBelowRisingRamp, r);
    } else if (r.above_falling()) {
      use_default(K, status, kAboveFallingRamp, r);
    } else {
      *K = r.a() / r.b();
      *status = catalogue::kRamp1ComputedOrDefault.value;
    }
  }
  if (su55::computes_derivatives(*call_type)) {
    write_ratio_derivatives(r, derivatives, *derivative_rows, *derivative_columns);
  }
}

extern "C" void SU55_KR2CALC(const double* Pstart, const double* Pend, const double* Pbound,
                             const double* shape, double* K, std::int64_t* status,
                             double* derivatives, const std::int64_t* derivative_rows,
                             const std::int64_t* derivative_columns,
                             const std::int64_t* call_type) {
  const Real n = (1 + *shape) * *Pend - *Pstart - *shape * *Pbound;
  const Real d = *shape * (*Pstart - *Pbound);
  if (su55::computes_values(*call_type)) {
    if (n * d <= 0) {
      *K = 1.0;  // the default leaves `status` as it was
    } else {
      *K = n / d;
      *status = catalogue::kRamp2Computed.value;
    }
  }
  if (su55::computes_derivatives(*call_type)) {
    const DerivativeMatrix m{derivatives, *derivative_rows, *derivative_columns};
    write_derivative_row(m, n * d, [&] {
      const Real d2 = d * d;
      return std::array<Real, 4>{-1 / d - *shape * n / d2, (1 + *shape) / d,
                                 *shape * n / d2 - *shape / d,
                                 (*Pend - *Pbound) / d - n * (*Pstart - *Pbound) / d2};
    });
  }
}
