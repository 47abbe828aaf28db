// The procedure argument list: the one calling sequence of every exported procedure.
//
// Every procedure takes the same fourteen arguments, each passed by address. Input and output
// arguments are runs of consecutive values inside `inputs` and `outputs`; `input_offsets[k-1]`
// gives the position of input argument k, counted from 1 for the SU55IF_ procedures and from 0
// for PESTHTC and PESTHW. The derivative matrix is column-major: the derivative of output value i
// with respect to input value j is element (j - 1) * derivative_rows + i, counted from 1.
#ifndef SU55_PROCEDURE_ARGS_H
#define SU55_PROCEDURE_ARGS_H

#include <cstdint>

#if defined(_WIN32)
#define SU55_API
#else
#define SU55_API __attribute__((visibility("default")))
#endif

namespace su55 {

using Real = double;           // REAL: IEEE 754 double precision
using Integer = std::int64_t;  // INTEGER: 64-bit signed

// Call types, carried as a REAL and truncated toward zero by the procedures.
inline constexpr Integer kCallValues = 0;
inline constexpr Integer kCallInitialise = 1;
inline constexpr Integer kCallDerivatives = 3;
inline constexpr Integer kCallValuesAndDerivatives = 4;

// Values a procedure may leave in `status`.
inline constexpr Integer kStatusSuccess = 1;
inline constexpr Integer kStatusWarning = 2;
inline constexpr Integer kStatusError = 4;

}  // namespace su55

extern "C" {

// The signature of every exported procedure. The eighth argument is never read by any procedure
// beyond being copied; it must still be a readable address.
typedef void su55_procedure(double* inputs, std::int64_t* input_sizes, double* outputs,
                            std::int64_t* output_sizes, std::int64_t* input_offsets,
                            std::int64_t* output_offsets, std::int64_t* status,
                            std::int64_t* reserved, double* workspace, std::int64_t* workspace_size,
                            double* derivatives, std::int64_t* derivative_rows,
                            std::int64_t* derivative_columns, double* call_type);

// Tear procedures: pass an input through with a unit derivative.
SU55_API su55_procedure SU55IF_TEARSCALAR;
SU55_API su55_procedure SU55IF_TEARVECTOR1D;

// Process model procedures: pressure-ramp coefficients, cubic spline table lookup, fraction
// normalisation, step-change delay, simulation information and run mode.
SU55_API su55_procedure SU55IF_KRCALC;
SU55_API su55_procedure SU55IF_KR1CALC;
SU55_API su55_procedure SU55IF_KR2CALC;
SU55_API su55_procedure SU55IF_CBCSPLN;
SU55_API su55_procedure SU55IF_FRACCALC;
SU55_API su55_procedure SU55IF_ATDLY;
SU55_API su55_procedure SU55IF_SIMINFO;
SU55_API su55_procedure SU55IF_SPRMOD;

// Controller set-point procedures: limiter, manual/automatic switch, dead band.
SU55_API su55_procedure SU55IF_SPLIM;
SU55_API su55_procedure SU55IF_SPMANW;
SU55_API su55_procedure SU55IF_SPDBAND;

// Heat-transfer correlations; these count offsets from 0 and read only the first seven
// arguments.
SU55_API su55_procedure PESTHTC;
SU55_API su55_procedure PESTHW;

}  // extern "C"

#endif  // SU55_PROCEDURE_ARGS_H
