// The procedure argument list: the one calling sequence of every exported procedure.
//
// Every procedure takes the same fourteen arguments, each passed by address. Input and output
// arguments are runs of consecutive values inside `inputs` and `outputs`; `input_offsets[k-1]`
// gives the position of input argument k, counted from 1 for the SU55IF_ procedures and from 0
// for PESTHTC and PESTHW. The derivative matrix is column-major: the derivative of output value i
// with respect to input value j is element (j - 1) * derivative_rows + i, counted from 1.
//
// This header compiles as C (C99 and later) and as C++ (C++17 and later). The C++ names in
// namespace su55 carry the same values as the SU55_ macros, which C hosts use.
#ifndef SU55_PROCEDURE_ARGS_H
#define SU55_PROCEDURE_ARGS_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define SU55_API
#else
#define SU55_API __attribute__((visibility("default")))
#endif

// A compile-time check that works in C99, C11 and C++.
#if defined(__cplusplus)
#define SU55_STATIC_ASSERT(condition, name) static_assert(condition, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define SU55_STATIC_ASSERT(condition, name) _Static_assert(condition, #name)
#else
#define SU55_STATIC_ASSERT(condition, name) \
  typedef char su55_static_assert_##name[(condition) ? 1 : -1]
#endif

// Call types, carried as a REAL and truncated toward zero by the procedures.
#define SU55_CALL_VALUES 0
#define SU55_CALL_INITIALISE 1
#define SU55_CALL_DERIVATIVES 3
#define SU55_CALL_VALUES_AND_DERIVATIVES 4

// Values a procedure may leave in `status`.
#define SU55_STATUS_SUCCESS 1
#define SU55_STATUS_WARNING 2
#define SU55_STATUS_ERROR 4

#if defined(__cplusplus)
#include <cstdint>

namespace su55 {

using Real = double;           // REAL: IEEE 754 double precision
using Integer = std::int64_t;  // INTEGER: 64-bit signed

inline constexpr Integer kCallValues = SU55_CALL_VALUES;
inline constexpr Integer kCallInitialise = SU55_CALL_INITIALISE;
inline constexpr Integer kCallDerivatives = SU55_CALL_DERIVATIVES;
inline constexpr Integer kCallValuesAndDerivatives = SU55_CALL_VALUES_AND_DERIVATIVES;

inline constexpr Integer kStatusSuccess = SU55_STATUS_SUCCESS;
inline constexpr Integer kStatusWarning = SU55_STATUS_WARNING;
inline constexpr Integer kStatusError = SU55_STATUS_ERROR;

}  // namespace su55

extern "C" {
#endif

// REAL and INTEGER of the argument list.
SU55_STATIC_ASSERT(sizeof(double) == 8, real_is_eight_bytes);
SU55_STATIC_ASSERT(sizeof(int64_t) == 8, integer_is_eight_bytes);

// The signature of every exported procedure. The eighth argument is never read by any procedure
// beyond being copied; it must still be a readable address.
typedef void su55_procedure(double* inputs, int64_t* input_sizes, double* outputs,
                            int64_t* output_sizes, int64_t* input_offsets, int64_t* output_offsets,
                            int64_t* status, int64_t* reserved, double* workspace,
                            int64_t* workspace_size, double* derivatives, int64_t* derivative_rows,
                            int64_t* derivative_columns, double* call_type);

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

#if defined(__cplusplus)
}  // extern "C"
#endif

#endif  // SU55_PROCEDURE_ARGS_H
