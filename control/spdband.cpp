// Set-point dead band.
//
// While the watched quantity x stays inside the band [a - p, a + q] the output holds a value; in
// the outermost hundredth of each half-width it blends from the incoming value v at the outer
// edge to the held value at the inner edge; outside it is v. Steps are told apart by the real
// answer t of options request 31: the held value is renewed only at the first call of a later
// step (t greater than at the previous computing call), and then only if that previous call found
// x outside the band, in which case it takes that call's v.
//
// Workspace slots (counted from 1):
//   1  t at the previous computing call    4  the held value
//   2  slot 1 before the last advance      5  1.0 when the previous call found x inside the band
//   3  v at the previous computing call    6  slot 5 before the last advance
#include <cstring>

#include "setpoint.h"
#include "su55/kernel/kernel.h"  // call types, request codes
#include "suprint.h"

namespace {

// The host's step result, request 31; 0 when the handler leaves the real answer unset.
double step_result() {
  const std::int64_t code = 31;
  std::int64_t int_result = 0;
  double real_result = 0.0;
  std::int64_t result_kind = 0;
  char text[10];
  std::memset(text, ' ', sizeof text);
  QRV_RQST_F(&code, &int_result, &real_result, text, &result_kind, sizeof text);
  return real_result;
}

}  // namespace

extern "C" void SU55_SPDBAND(const double* v, const double* a, const double* p, const double* q,
                             const double* x, double* y, std::int64_t* /*status*/,
                             double* workspace, const std::int64_t* /*workspace_size*/,
                             const std::int64_t* call_type) {
  const auto slot = [workspace](int i) -> double& { return workspace[i - 1]; };

  if (*call_type == su55::kCallInitialise) {
    slot(1) = 0.0;
    slot(2) = 0.0;
    slot(3) = *v;
    slot(4) = *v;
    slot(5) = 0.0;
    slot(6) = 0.0;
    return;
  }

  const double t = step_result();
  if (t < 1e-10) {
    *y = *v;
    return;
  }

  if (t > slot(1)) {
    slot(2) = slot(1);
    slot(6) = slot(5);
    if (slot(5) == 0.0) slot(4) = slot(3);
  }

  // The outer edges belong to the outside, the inner edges to the inner band.
  if (*a - *p >= *x || *x >= *a + *q) {
    *y = *v;
    slot(5) = 0.0;
  } else if (*a - *p * 0.99 > *x || *x > *q * 0.99 + *a) {
    // h runs from 0 at the outer edge to 1 at the inner edge of the zone, whose width is a
    // hundredth of its half-width, so y stays between v and the held value and meets both.
    const double h = *x > *a ? ((*a + *q) - *x) / (0.01 * *q) : ((*x - *a) + *p) / (0.01 * *p);
    *y = slot(4) * h + (1.0 - h) * *v;
    slot(5) = 1.0;
  } else {
    *y = slot(4);
    slot(5) = 1.0;
  }

  slot(1) = t;
  slot(3) = *v;
}
