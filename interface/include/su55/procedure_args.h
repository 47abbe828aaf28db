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

// The fourteen parameters of every exported procedure, in their order, and the same names as the
// arguments of a call that hands them on. The eighth argument is never read by any procedure
// beyond being copied; it must still be a readable address.
#define SU55_PROCEDURE_PARAMETERS                                                                \
  double *inputs, int64_t *input_sizes, double *outputs, int64_t *output_sizes,                  \
      int64_t *input_offsets, int64_t *output_offsets, int64_t *status, int64_t *reserved,       \
      double *workspace, int64_t *workspace_size, double *derivatives, int64_t *derivative_rows, \
      int64_t *derivative_columns, double *call_type
#define SU55_PROCEDURE_ARGUMENTS                                                               \
  inputs, input_sizes, outputs, output_sizes, input_offsets, output_offsets, status, reserved, \
      workspace, workspace_size, derivatives, derivative_rows, derivative_columns, call_type

// The signature of every exported procedure.
typedef void su55_procedure(SU55_PROCEDURE_PARAMETERS);

// The procedures, one declaration each in the catalogue's order, and the lists of every exported
// name: generated from the procedure catalogue when the library is built.
#include "su55/procedure_list.h"

#if defined(__cplusplus)
}  // extern "C"
#endif

#endif  // SU55_PROCEDURE_ARGS_H
