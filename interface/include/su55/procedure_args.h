// The procedure argument list: the one calling sequence of every exported procedure.
//
// Every procedure takes the same fourteen arguments, each passed by address. Input and output
// arguments are runs of consecutive values inside `inputs` and `outputs`; `input_offsets[k-1]`
// gives the position of input argument k, counted from 1 for the SU55IF_ procedures and from 0
// for PESTHTC and PESTHW. The derivative matrix is column-major: the derivative of output value i
// with respect to input value j is element (j - 1) * derivative_rows + i, counted from 1.
//
// The base types (REAL, INTEGER, call types, status values) are those of su55/procedure_types.h.
// This header compiles as C (C99 and later) and as C++ (C++17 and later).
#ifndef SU55_PROCEDURE_ARGS_H
#define SU55_PROCEDURE_ARGS_H

#include "su55/procedure_types.h"

#if defined(__cplusplus)
extern "C" {
#endif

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
