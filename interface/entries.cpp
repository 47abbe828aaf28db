// The entry routines of the procedures: one per catalogue row, each unpacking the argument list
// into its kernel's arguments as the row says (Enter, frame.h). They are the internal routines
// su55::routines::NAME that the exported NAME of the plain library and of the tracing library
// forward to; the definitions are generated from the catalogue (procedure_entries.inc).
//
// The kernels' headers are found on this layer's include path: the tear kernels, the process model
// kernels, the controller kernels and the heat-transfer correlations, each a layer of its own.
#include "fraction.h"
#include "frame.h"
#include "heat_transfer.h"
#include "procedure_routines.h"
#include "ramp.h"
#include "setpoint.h"
#include "simulation_info.h"
#include "spline.h"
#include "step_delay.h"
#include "tear.h"

#include "procedure_entries.inc"
