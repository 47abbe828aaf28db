// Set-point dead band.
//
// While the watched quantity x stays inside the band [a - p, a + q] the output holds a value; in
// the outermost hundredth of each half-width it blends from the incoming value v at the outer
// edge to the held value at the inner edge; outside it is v. Steps are told apart by the real
// answer t of options request 31: the held value is renewed only at the first call of a later
// step (t greater than at the previous computing call), and then only if that previous call found
// x outside the band, in which case it takes that call's v.
//
#include <string_view>

#include "ask_host.h"
#include "setpoint.h"
#include "su55/kernel/kernel.h"  // call types, request codes

namespace {

namespace catalogue = su55::catalogue;
constexpr const catalogue::ProcedureSpec& kRow = catalogue::row("SU55IF_SPDBAND");

// The index of the workspace slot the catalogue calls `name`; a name it lacks does not compile.
consteval std::size_t slot(std::string_view name) {
  return catalogue::slot(kRow, name);
}

// The workspace slots, by the catalogue's names.
class Record {
 public:
  explicit Record(double* workspace) : slots_(workspace) {}
  double& last_time() const {
    return slots_[slot("last_time")];
  }  // t at the previous computing call
  double& time_before() const {
    return slots_[slot("time_before")];
  }                                                          // last_time before the last advance
  double& last_v() const { return slots_[slot("last_v")]; }  // v at the previous computing call
  double& held() const { return slots_[slot("held")]; }      // the held value
  double& inside() const { return slots_[slot("inside")]; }  // 1.0: x was inside the band then
  double& inside_before() const {
    return slots_[slot("inside_before")];
  }  // inside before the last advance

 private:
  double* slots_;
};

// Below this step result no step has begun: the output follows v and the record stays.
constexpr double kNoStep = 1e-10;
// The edge zones are the outermost hundredth of each half-width.
constexpr double kInnerFraction = 0.99;
constexpr double kZoneFraction = 0.01;

}  // namespace

extern "C" void SU55_SPDBAND(const double* v, const double* a, const double* p, const double* q,
                             const double* x, double* y, std::int64_t* /*status*/,
                             double* workspace, const std::int64_t* /*workspace_size*/,
                             const std::int64_t* call_type) {
  const Record r(workspace);

  if (*call_type == su55::kCallInitialise) {
    r.last_time() = 0.0;
    r.time_before() = 0.0;
    r.last_v() = *v;
    r.held() = *v;
    r.inside() = 0.0;
    r.inside_before() = 0.0;
    return;
  }

  // The host's current time, request 31, whatever the answer's kind; 0 when the handler leaves
  // the real answer unset.
  const double t = su55::AskHost(su55::Request::kCurrentTime).real;
  if (t < kNoStep) {
    *y = *v;
    return;
  }

  // A later step: the held value becomes the previous call's v if that call was outside.
  if (t > r.last_time()) {
    r.time_before() = r.last_time();
    r.inside_before() = r.inside();
    if (r.inside() == 0.0) r.held() = r.last_v();
  }

  // The outer edges belong to the outside, the inner edges to the inner band.
  if (*a - *p >= *x || *x >= *a + *q) {
    *y = *v;
    r.inside() = 0.0;
  } else if (*a - *p * kInnerFraction > *x || *x > *q * kInnerFraction + *a) {
    // h runs from 0 at the outer edge to 1 at the inner edge of the zone, whose width is a
    // hundredth of its half-width, so y stays between v and the held value and meets both.
    const double h =
        *x > *a ? ((*a + *q) - *x) / (kZoneFraction * *q) : ((*x - *a) + *p) / (kZoneFraction * *p);
    *y = r.held() * h + (1.0 - h) * *v;
    r.inside() = 1.0;
  } else {
    *y = r.held();
    r.inside() = 1.0;
  }

  r.last_time() = t;
  r.last_v() = *v;
}
