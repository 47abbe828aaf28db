// Kernel of the fraction normalisation procedure.
#ifndef SU55_MODELS_FRACTION_H
#define SU55_MODELS_FRACTION_H

#include <cstdint>

extern "C" {

// y_i = |x_i| / sum |x|, normalised once more by its own sum; n is output_sizes[0] (input_sizes
// is not read). A sum that is 0 or not a number gives all zeros; n <= 0 writes nothing.
// Computes on every call and never writes `status`.
void SU55_FRACCALC(const double* x, const std::int64_t* input_sizes, double* y,
                   const std::int64_t* output_sizes, std::int64_t* status);

}  // extern "C"

#endif  // SU55_MODELS_FRACTION_H
