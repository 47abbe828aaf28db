// Kernels of the tear procedures.
#ifndef SU55_INTERFACE_TEAR_H
#define SU55_INTERFACE_TEAR_H

#include <cstdint>

extern "C" {

// `y` may share the cell of `call_type`, which is read before the value is written. Derivative
// calls fill the whole block with 1.
void SU55_TEARSCALAR(const double* x, double* y, std::int64_t* status, double* derivatives,
                     const std::int64_t* derivative_rows, const std::int64_t* derivative_columns,
                     const std::int64_t* call_type);

// The count is input_sizes[0], and 0 or less copies nothing; `output_sizes` and `status` are
// neither read nor written.
void SU55_TEARVECTOR1D(const double* x, const std::int64_t* input_sizes, double* y,
                       const std::int64_t* output_sizes, std::int64_t* status, double* derivatives,
                       const std::int64_t* derivative_rows, const std::int64_t* derivative_columns,
                       const std::int64_t* call_type);

}  // extern "C"

#endif  // SU55_INTERFACE_TEAR_H
