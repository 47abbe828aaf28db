// Step-change delay: the record changes only in value calls, through the events fresh start,
// rise, measured fall and clearing fall.
//
// The switch is used rounded to a whole number, and the output counts whole multiples of the
// on-interval. Both roundings are done in floating point and their results kept as REALs: the
// record holds the switch as a REAL anyway, and only whether it is 0, 1 or neither matters, so a
// switch that is not a number, infinite or beyond the INTEGER range is simply neither, and no
// conversion can go out of range. Wherever an INTEGER conversion would be defined, the results are
// the same bits.
#include "step_delay.h"

#include <cmath>

#include "su55/kernel/kernel.h"  // call types, DerivativeMatrix

namespace {

using su55::DerivativeMatrix;
using su55::Real;

namespace catalogue = su55::catalogue;
constexpr const catalogue::ProcedureSpec& kRow = catalogue::row("SU55IF_ATDLY");

// Workspace positions, counted from 0, by the catalogue's slot names.
constexpr std::size_t kRise = catalogue::slot(kRow, "rise");
constexpr std::size_t kFall = catalogue::slot(kRow, "fall");
constexpr std::size_t kInterval = catalogue::slot(kRow, "interval");
constexpr std::size_t kMaxClock = catalogue::slot(kRow, "max_clock");
constexpr std::size_t kLastSwitch = catalogue::slot(kRow, "last_switch");
// The status value set on every call.
constexpr std::int64_t kStatusEveryCall = *kRow.status_every_call;

// The nearest whole number, halves away from zero (2.5 gives 3, -2.5 gives -3). The fraction
// s - trunc(s) is exact, so the decision is too; some C runtimes compute round() as
// floor(s + 0.5), which rounds the largest double below 0.5 up to 1. NaN and infinities come back
// unchanged. A result of -0 becomes +0, as a whole number converted back to a REAL would be.
Real round_switch(Real s) {
  const Real whole = std::trunc(s);
  const Real rounded = std::fabs(s - whole) >= 0.5 ? whole + std::copysign(1.0, s) : whole;
  return rounded + 0.0;
}

void update_record(Real t, Real s, double* output, double* workspace) {
  Real rise = workspace[kRise];
  Real fall = workspace[kFall];
  Real interval = workspace[kInterval];
  Real largest = workspace[kMaxClock];
  const Real last = round_switch(workspace[kLastSwitch]);

  // A clock at or below 0 starts afresh and counts as a change of the switch.
  bool changed = false;
  if (t <= 0) {
    rise = fall = interval = 0.0;
    largest = t;
    changed = true;
  }

  const Real k = round_switch(s);
  if (changed || k != last) {
    if (k == 1) {
      rise = t;
      fall = interval = 0.0;
    } else if (k == 0) {
      if (t > rise && rise > 0) {
        fall = t;
        interval = t - rise;
      } else if (rise > t) {
        rise = fall = interval = 0.0;
      }
    }
  }

  *output =
      interval > 0 && t - fall > interval ? std::trunc((t - rise) / interval) * interval : interval;

  workspace[kRise] = rise;
  workspace[kFall] = fall;
  workspace[kInterval] = interval;
  workspace[kMaxClock] = t > largest ? t : largest;
  workspace[kLastSwitch] = k;
}

}  // namespace

extern "C" void SU55_ATDLY(const double* clock, const double* switch_value, double* delay,
                           std::int64_t* status, double* workspace,
                           const std::int64_t* /*workspace_size*/, double* derivatives,
                           const std::int64_t* derivative_rows,
                           const std::int64_t* derivative_columns, const std::int64_t* call_type) {
  if (su55::computes_values(*call_type)) update_record(*clock, *switch_value, delay, workspace);
  if (su55::computes_derivatives(*call_type)) {
    DerivativeMatrix{derivatives, *derivative_rows, *derivative_columns}.fill(0.0);
  }
  *status = kStatusEveryCall;
}
