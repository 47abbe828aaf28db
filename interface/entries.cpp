// The exported entry routines of the SU55IF_ procedures: each is one row of the kernel-argument
// table, the kernel's arguments in the kernel's order, unpacked by a Frame.
#include "frame.h"
#include "tear.h"

extern "C" {

// Tear procedures.

SU55_API void SU55IF_TEARSCALAR(SU55_PROCEDURE_PARAMETERS) {
  su55::Frame f{SU55_PROCEDURE_ARGUMENTS};
  SU55_TEARSCALAR(f.input(1), f.output(1), f.status(), f.derivatives(), f.derivative_rows(),
                  f.derivative_columns(), f.call_type());
}

SU55_API void SU55IF_TEARVECTOR1D(SU55_PROCEDURE_PARAMETERS) {
  su55::Frame f{SU55_PROCEDURE_ARGUMENTS};
  SU55_TEARVECTOR1D(f.input(1), f.input_sizes(), f.output(1), f.output_sizes(), f.status(),
                    f.derivatives(), f.derivative_rows(), f.derivative_columns(), f.call_type());
}

// Process model procedures.

// Controller set-point procedures.

}  // extern "C"
