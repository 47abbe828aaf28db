// Manual/automatic set-point switch with bumpless hold.
//
// Mode 1 (m >= 0.5) feeds output 2 from f (input 6, optionally clamped to 0..100) and output 3
// from input 7; mode 0 feeds output 2 from input 5 and output 3 from input 8 or input 9. With
// tracking on, the output that changes source keeps the value it had in the other mode until its
// new source moves, and output 1 (an offset formed from output 2) is computed in mode 1 and held
// in mode 0.
//
// A call runs these steps in order: the two options requests, the reset of a record that lacks
// its marker or whose reset is requested, then (unless the call initialises) output 3, output 2
// and output 1, each updating its part of the record.
#include <cmath>
#include <cstring>
#include <string_view>

#include "ask_host.h"
#include "setpoint.h"
#include "su55/kernel/kernel.h"  // call types, request codes

namespace {

using su55::Request;

constexpr double kResetMarker = 999.0;
// Tolerances of single-precision origin, kept at their exact double values.
constexpr double kMarkerTolerance = 9.999999747378752e-06;
constexpr double kOutput3FlagTolerance = 0.10000000149011612;
constexpr double kOutput2FlagTolerance = 0.1;
// A source that moved by less than this since the previous call counts as unchanged.
constexpr double kUnchanged = 1e-10;
// Mode 1 and the first of the two mode-0 sources of output 3 from this value on.
constexpr double kSwitchThreshold = 0.5;
// The clamp option limits f to this range.
constexpr double kClampLow = 0.0;
constexpr double kClampHigh = 100.0;

namespace catalogue = su55::catalogue;
constexpr const catalogue::ProcedureSpec& kRow = catalogue::row("SU55IF_SPMANW");

// The index of the workspace slot the catalogue calls `name`; a name it lacks does not compile.
consteval std::size_t slot(std::string_view name) {
  return catalogue::slot(kRow, name);
}

// The workspace slots, by the catalogue's names.
class Record {
 public:
  explicit Record(double* workspace) : slots_(workspace) {}
  double& last_value1() const { return slots_[slot("last_value1")]; }  // f at the previous call
  double& last_offset() const { return slots_[slot("last_offset")]; }  // the last computed output 1
  double& value_follows() const {
    return slots_[slot("value_follows")];
  }                                                                    // follow flag of output 2
  double& value_hold() const { return slots_[slot("value_hold")]; }    // hold value of output 2
  double& second_hold() const { return slots_[slot("second_hold")]; }  // hold value of output 3
  double& last_second0b() const {
    return slots_[slot("last_second0b")];
  }  // input 9 at the previous call
  double& second_holds() const { return slots_[slot("second_holds")]; }  // follow flag of output 3
  double& marker() const { return slots_[slot("marker")]; }              // 999.0 once reset

 private:
  double* slots_;
};

// True when the padded text begins with `prefix`, compared exactly; reads no more than the
// prefix's characters, and none beyond the text's length.
bool begins_with(const char* text, std::size_t length, std::string_view prefix) {
  if (length > su55::kSetpointTextLength) length = su55::kSetpointTextLength;
  return length >= prefix.size() && std::memcmp(text, prefix.data(), prefix.size()) == 0;
}

// Both requests on every call, in this order; the first one's answers are not used. True when
// the host asks for a reset.
bool reset_requested() {
  su55::AskHost(Request::kCurrentTime);
  return su55::AskHost(Request::kReset).integer == 1;
}

// A record that does not carry the marker (a NaN included) is reset as well as a requested one.
void reset_if_needed(const Record& r, bool requested, double m, double value1) {
  if (std::fabs(r.marker() - kResetMarker) <= kMarkerTolerance && !requested) return;
  r.last_value1() = value1;
  r.last_offset() = 0.0;
  r.value_follows() = m;
  r.value_hold() = 0.0;
  r.second_hold() = 0.0;
  r.last_second0b() = 0.0;
  r.second_holds() = m;
  r.marker() = kResetMarker;
}

// f: input 6, clamped to 0..100 when the clamp option says "Yes".
double clamped_value1(double value1, bool clamp) {
  double f = value1;
  if (clamp) {
    f = kClampLow > f ? kClampLow : f;
    f = f < kClampHigh ? f : kClampHigh;
  }
  return f;
}

// The state of one call: the mode and the options, decided once.
struct Call {
  double m;
  bool automatic;
  bool tracking;
};

// The sources of output 3, by mode: second1 in mode 1; second0a (selector at or above 0.5) or
// second0b in mode 0.
struct SecondSources {
  const double* second1;
  const double* second0a;
  const double* second0b;
  const double* selector;
};

// Output 3; with tracking, after a change to mode 0 it holds the last mode-1 value until second0b
// moves.
void second_output(const Record& r, const Call& c, const SecondSources& in, double* second) {
  if (c.automatic) {
    r.second_holds() = c.m;
    *second = *in.second1;
    r.second_hold() = *in.second1;
  } else if (*in.selector >= kSwitchThreshold) {
    *second = *in.second0a;
  } else if (c.tracking) {
    if (std::fabs(c.m - r.second_holds()) < kOutput3FlagTolerance) {
      *second = *in.second0b;
    } else if (std::fabs(*in.second0b - r.last_second0b()) < kUnchanged) {
      r.second_holds() = 1.0;
      *second = r.second_hold();
    } else {
      r.second_holds() = 0.0;
      *second = *in.second0b;
    }
  } else {
    *second = *in.second0b;
  }
  r.last_second0b() = *in.second0b;
}

// Output 2; with tracking, after a change to mode 1 it holds the last mode-0 value until f moves.
void value_output(const Record& r, const Call& c, double f, const double* value0, double* value) {
  double result;
  if (c.automatic && c.tracking) {
    if (std::fabs(c.m - r.value_follows()) < kOutput2FlagTolerance) {
      result = f;
    } else if (std::fabs(r.last_value1() - f) < kUnchanged) {
      r.value_follows() = 0.0;
      result = r.value_hold();
    } else {
      r.value_follows() = 1.0;
      result = f;
    }
    r.last_value1() = f;
  } else if (c.automatic) {
    r.value_follows() = 1.0;
    r.value_hold() = f;
    result = f;
    r.last_value1() = f;
  } else {
    r.value_follows() = 0.0;
    r.last_value1() = f;
    r.value_hold() = *value0;
    result = *value0;
  }
  *value = result;
}

// Output 1: 0 without tracking, held in mode 0, and in mode 1 output 2 - offset_term with
// signed_term added (an action option beginning "Direct") or subtracted. `value` is output 2 as
// just computed.
void offset_output(const Record& r, const Call& c, double value, const double* offset_term,
                   const double* signed_term, const char* action_option,
                   std::size_t action_option_length, double* offset) {
  if (!c.tracking) {
    *offset = 0.0;
  } else if (!c.automatic) {
    *offset = r.last_offset();
  } else {
    const double difference = value - *offset_term;
    *offset = begins_with(action_option, action_option_length, "Direct")
                  ? difference + *signed_term
                  : difference - *signed_term;
    r.last_offset() = *offset;
  }
}

}  // namespace

extern "C" void SU55_SPMANW(const char* clamp, const char* tracking, const double* mode,
                            const double* offset_term, const double* value0, const double* value1,
                            const double* second1, const double* second0a, const double* second0b,
                            const double* selector, const double* signed_term, const char* action,
                            double* offset, double* value, double* second, std::int64_t* /*status*/,
                            double* workspace, const std::int64_t* /*workspace_size*/,
                            const std::int64_t* call_type, std::size_t clamp_length,
                            std::size_t tracking_length, std::size_t action_length) {
  const Record record(workspace);
  const double m = *mode;

  const bool requested = reset_requested();
  reset_if_needed(record, requested, m, *value1);
  if (*call_type == su55::kCallInitialise) return;

  const Call call{m, m >= kSwitchThreshold, begins_with(tracking, tracking_length, "Yes")};
  const double f = clamped_value1(*value1, begins_with(clamp, clamp_length, "Yes"));

  second_output(record, call, {second1, second0a, second0b, selector}, second);
  double result;
  value_output(record, call, f, value0, &result);
  *value = result;
  offset_output(record, call, result, offset_term, signed_term, action, action_length, offset);
}
