// Kernels of the controller set-point procedures.
#ifndef SU55_CONTROL_SETPOINT_H
#define SU55_CONTROL_SETPOINT_H

#include <cstddef>
#include <cstdint>

#include "procedure_catalogue.h"

namespace su55 {

// Length of each text input of the manual/automatic switch: the bytes of catalogue::kTextElements
// REAL elements.
inline constexpr std::size_t kSetpointTextLength = catalogue::kTextCharacters;

}  // namespace su55

extern "C" {

// Limits v to [lo, hi] and gives the chord-slope derivative row, formed with the entry value of
// y. Never writes `status`.
void SU55_SPLIM(const double* v, const double* lo, const double* hi, double* y,
                std::int64_t* status, const std::int64_t* reserved, double* derivatives,
                const std::int64_t* derivative_rows, const std::int64_t* derivative_columns,
                const std::int64_t* call_type);

// Manual/automatic switch of a controller's set-point with bumpless hold. The three text options
// are padded strings; their lengths follow the call type as the last three arguments. The
// workspace holds the slots of the procedure's catalogue row, one REAL each. Never writes
// `status`.
void SU55_SPMANW(const char* clamp, const char* tracking, const double* mode,
                 const double* offset_term, const double* value0, const double* value1,
                 const double* second1, const double* second0a, const double* second0b,
                 const double* selector, const double* signed_term, const char* action,
                 double* offset, double* value, double* second, std::int64_t* status,
                 double* workspace, const std::int64_t* workspace_size,
                 const std::int64_t* call_type, std::size_t clamp_length,
                 std::size_t tracking_length, std::size_t action_length);

// Dead band: holds a value while x stays inside [a - p, a + q], blending at the band's edges. The
// workspace holds the slots of the procedure's catalogue row, one REAL each. Never writes
// `status`.
void SU55_SPDBAND(const double* v, const double* a, const double* p, const double* q,
                  const double* x, double* y, std::int64_t* status, double* workspace,
                  const std::int64_t* workspace_size, const std::int64_t* call_type);

}  // extern "C"

#endif  // SU55_CONTROL_SETPOINT_H
