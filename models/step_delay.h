// Kernel of the step-change delay procedure.
#ifndef SU55_MODELS_STEP_DELAY_H
#define SU55_MODELS_STEP_DELAY_H

#include <cstdint>

extern "C" {

// Measures the on-interval D of a switch against a clock and outputs 0 until one is measured,
// then D, then the time since the switch rose truncated to a whole multiple of D. The record lives
// in the workspace slots of its catalogue row (rise time, fall time, on-interval, largest clock,
// last switch); `workspace_size` is not read. Every derivative is 0; `status` is 1 on every call.
void SU55_ATDLY(const double* clock, const double* switch_value, double* delay,
                std::int64_t* status, double* workspace, const std::int64_t* workspace_size,
                double* derivatives, const std::int64_t* derivative_rows,
                const std::int64_t* derivative_columns, const std::int64_t* call_type);

}  // extern "C"

#endif  // SU55_MODELS_STEP_DELAY_H
