// The exported entry routines of the SU55IF_ procedures: each is one row of the kernel-argument
// table, the kernel's arguments in the kernel's order, unpacked by a Frame.
//
// The kernels' headers are found on this layer's include path: the tear kernels, the process model
// kernels, the controller kernels and the heat-transfer correlations, each a layer of its own.
#include "fraction.h"
#include "frame.h"
#include "heat_transfer.h"
#include "ramp.h"
#include "setpoint.h"
#include "simulation_info.h"
#include "spline.h"
#include "step_delay.h"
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

SU55_API void SU55IF_KRCALC(SU55_PROCEDURE_PARAMETERS) {
  su55::Frame f{SU55_PROCEDURE_ARGUMENTS};
  SU55_KRCALC(f.input(1), f.input(2), f.input(3), f.input(4), f.output(1), f.status(),
              f.derivatives(), f.derivative_rows(), f.derivative_columns(), f.call_type());
}

SU55_API void SU55IF_KR1CALC(SU55_PROCEDURE_PARAMETERS) {
  su55::Frame f{SU55_PROCEDURE_ARGUMENTS};
  SU55_KR1CALC(f.input(1), f.input(2), f.input(3), f.input(4), f.output(1), f.status(),
               f.derivatives(), f.derivative_rows(), f.derivative_columns(), f.call_type());
}

SU55_API void SU55IF_KR2CALC(SU55_PROCEDURE_PARAMETERS) {
  su55::Frame f{SU55_PROCEDURE_ARGUMENTS};
  SU55_KR2CALC(f.input(1), f.input(2), f.input(3), f.input(4), f.output(1), f.status(),
               f.derivatives(), f.derivative_rows(), f.derivative_columns(), f.call_type());
}

SU55_API void SU55IF_CBCSPLN(SU55_PROCEDURE_PARAMETERS) {
  su55::Frame f{SU55_PROCEDURE_ARGUMENTS};
  SU55_CBCSPLN(f.input(1), f.input_size(1), f.input(2), f.input_size(2), f.input(3), f.output(1),
               f.status(), f.derivatives(), f.derivative_rows(), f.derivative_columns(),
               f.call_type());
}

SU55_API void SU55IF_FRACCALC(SU55_PROCEDURE_PARAMETERS) {
  su55::Frame f{SU55_PROCEDURE_ARGUMENTS};
  SU55_FRACCALC(f.input(1), f.input_sizes(), f.output(1), f.output_sizes(), f.status());
}

SU55_API void SU55IF_ATDLY(SU55_PROCEDURE_PARAMETERS) {
  su55::Frame f{SU55_PROCEDURE_ARGUMENTS};
  SU55_ATDLY(f.input(1), f.input(2), f.output(1), f.status(), f.workspace(), f.workspace_size(),
             f.derivatives(), f.derivative_rows(), f.derivative_columns(), f.call_type());
}

SU55_API void SU55IF_SIMINFO(SU55_PROCEDURE_PARAMETERS) {
  su55::Frame f{SU55_PROCEDURE_ARGUMENTS};
  SU55_SIMINFO(f.output(1), f.output(2), f.status(), f.workspace(), f.workspace_size());
}

SU55_API void SU55IF_SPRMOD(SU55_PROCEDURE_PARAMETERS) {
  su55::Frame f{SU55_PROCEDURE_ARGUMENTS};
  SU55_SPRMOD(f.output(1), f.status());
}

// Controller set-point procedures.

SU55_API void SU55IF_SPLIM(SU55_PROCEDURE_PARAMETERS) {
  su55::Frame f{SU55_PROCEDURE_ARGUMENTS};
  SU55_SPLIM(f.input(1), f.input(2), f.input(3), f.output(1), f.status(), f.reserved(),
             f.derivatives(), f.derivative_rows(), f.derivative_columns(), f.call_type());
}

SU55_API void SU55IF_SPMANW(SU55_PROCEDURE_PARAMETERS) {
  su55::Frame f{SU55_PROCEDURE_ARGUMENTS};
  constexpr std::size_t text = su55::kSetpointTextLength;
  SU55_SPMANW(f.text_input(1), f.text_input(2), f.input(3), f.input(4), f.input(5), f.input(6),
              f.input(7), f.input(8), f.input(9), f.input(10), f.input(11), f.text_input(12),
              f.output(1), f.output(2), f.output(3), f.status(), f.workspace(), f.workspace_size(),
              f.call_type(), text, text, text);
}

SU55_API void SU55IF_SPDBAND(SU55_PROCEDURE_PARAMETERS) {
  su55::Frame f{SU55_PROCEDURE_ARGUMENTS};
  SU55_SPDBAND(f.input(1), f.input(2), f.input(3), f.input(4), f.input(5), f.output(1), f.status(),
               f.workspace(), f.workspace_size(), f.call_type());
}

// Heat-transfer correlations: offsets counted from 0, the first seven arguments only, status 1 on
// every call whatever the call type.

SU55_API void PESTHTC(SU55_PROCEDURE_PARAMETERS) {
  const su55::Frame f{su55::Origin::kZero, SU55_PROCEDURE_ARGUMENTS};
  *f.output(1) = su55::particle_heat_transfer(*f.input(1), *f.input(2), *f.input(3), *f.input(4),
                                              *f.input(5), *f.input(6), *f.input(7), *f.input(8));
  *f.status() = su55::kStatusSuccess;
}

// Input 2 is not read: its offset may hold anything.
SU55_API void PESTHW(SU55_PROCEDURE_PARAMETERS) {
  const su55::Frame f{su55::Origin::kZero, SU55_PROCEDURE_ARGUMENTS};
  *f.output(1) = su55::wall_heat_transfer(*f.input(1), *f.input(3), *f.input(4), *f.input(5),
                                          *f.input(6), *f.input(7), *f.input(8));
  *f.status() = su55::kStatusSuccess;
}

}  // extern "C"
