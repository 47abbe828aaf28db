// Manual/automatic set-point switch with bumpless hold.
//
// Mode 1 (m >= 0.5) feeds output 2 from f (input 6, optionally clamped to 0..100) and output 3
// from input 7; mode 0 feeds output 2 from input 5 and output 3 from input 8 or input 9. With
// tracking on, the output that changes source keeps the value it had in the other mode until its
// new source moves, and output 1 (an offset formed from output 2) is computed in mode 1 and held
// in mode 0.
//
// Workspace slots (counted from 1):
//   1  f at the previous call             5  hold value of output 3 (input 7 in mode 1)
//   2  the last computed output 1         6  input 9 at the previous call
//   3  follow flag of output 2            7  follow flag of output 3
//   4  hold value of output 2             8  reset marker, 999.0 once reset
#include <cmath>
#include <cstring>
#include <string_view>

#include "setpoint.h"
#include "su55/kernel/kernel.h"  // call types, request codes
#include "suprint.h"

namespace {

constexpr double kResetMarker = 999.0;
// Tolerances of single-precision origin, kept at their exact double values.
constexpr double kMarkerTolerance = 9.999999747378752e-06;
constexpr double kOutput3FlagTolerance = 0.10000000149011612;
constexpr double kOutput2FlagTolerance = 0.1;
constexpr double kUnchanged = 1e-10;

// True when the padded text begins with `prefix`, compared exactly; reads no more than the
// prefix's characters, and none beyond the text's length.
bool begins_with(const char* text, std::size_t length, std::string_view prefix) {
  if (length > su55::kSetpointTextLength) length = su55::kSetpointTextLength;
  return length >= prefix.size() && std::memcmp(text, prefix.data(), prefix.size()) == 0;
}

// Options request `code`; only the integer answer is returned, the text buffer is shared.
std::int64_t request(std::int64_t code, char (&text)[10]) {
  std::int64_t int_result = 0;
  double real_result = 0.0;
  std::int64_t result_kind = 0;
  QRV_RQST_F(&code, &int_result, &real_result, text, &result_kind, sizeof text);
  return int_result;
}

}  // namespace

extern "C" void SU55_SPMANW(const char* clamp_option, const char* tracking_option,
                            const double* mode, const double* offset_term,
                            const double* manual_source, const double* automatic_source,
                            const double* automatic_track, const double* manual_track_selected,
                            const double* manual_track, const double* track_selector,
                            const double* signed_term, const char* action_option,
                            double* offset_result, double* setpoint, double* tracked,
                            std::int64_t* /*status*/, double* workspace,
                            const std::int64_t* /*workspace_size*/, const std::int64_t* call_type,
                            std::size_t clamp_option_length, std::size_t tracking_option_length,
                            std::size_t action_option_length) {
  const auto slot = [workspace](int i) -> double& { return workspace[i - 1]; };
  const double m = *mode;

  // Both requests on every call, in this order; the first one's answers are not used.
  char text[10];
  std::memset(text, ' ', sizeof text);
  request(31, text);
  const bool reset_requested = request(35, text) == 1;

  // A record that does not carry the marker (a NaN included) is reset as well as a requested one.
  if (!(std::fabs(slot(8) - kResetMarker) <= kMarkerTolerance) || reset_requested) {
    slot(1) = *automatic_source;
    slot(2) = 0.0;
    slot(3) = m;
    slot(4) = 0.0;
    slot(5) = 0.0;
    slot(6) = 0.0;
    slot(7) = m;
    slot(8) = kResetMarker;
  }
  if (*call_type == su55::kCallInitialise) return;

  const bool tracking = begins_with(tracking_option, tracking_option_length, "Yes");
  const bool automatic = m >= 0.5;

  double f = *automatic_source;
  if (begins_with(clamp_option, clamp_option_length, "Yes")) {
    f = 0.0 > f ? 0.0 : f;
    f = f < 100.0 ? f : 100.0;
  }

  // Output 3.
  if (automatic) {
    slot(7) = m;
    *tracked = *automatic_track;
    slot(5) = *automatic_track;
  } else if (*track_selector >= 0.5) {
    *tracked = *manual_track_selected;
  } else if (tracking) {
    if (std::fabs(m - slot(7)) < kOutput3FlagTolerance) {
      *tracked = *manual_track;
    } else if (std::fabs(*manual_track - slot(6)) < kUnchanged) {
      slot(7) = 1.0;
      *tracked = slot(5);
    } else {
      slot(7) = 0.0;
      *tracked = *manual_track;
    }
  } else {
    *tracked = *manual_track;
  }
  slot(6) = *manual_track;

  // Output 2.
  double output2;
  if (automatic && tracking) {
    if (std::fabs(m - slot(3)) < kOutput2FlagTolerance) {
      output2 = f;
    } else if (std::fabs(slot(1) - f) < kUnchanged) {
      slot(3) = 0.0;
      output2 = slot(4);
    } else {
      slot(3) = 1.0;
      output2 = f;
    }
    slot(1) = f;
  } else if (automatic) {
    slot(3) = 1.0;
    slot(4) = f;
    output2 = f;
    slot(1) = f;
  } else {
    slot(3) = 0.0;
    slot(1) = f;
    slot(4) = *manual_source;
    output2 = *manual_source;
  }
  *setpoint = output2;

  // Output 1.
  if (!tracking) {
    *offset_result = 0.0;
  } else if (!automatic) {
    *offset_result = slot(2);
  } else {
    const double difference = output2 - *offset_term;
    *offset_result = begins_with(action_option, action_option_length, "Direct")
                         ? difference + *signed_term
                         : difference - *signed_term;
    slot(2) = *offset_result;
  }
}
