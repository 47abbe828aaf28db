// The imported-function interface of the AMPL Solver Library: funcadd.h as the module includes
// it. The header's own redefinitions are left out: without them printf, snprintf and the other C
// library routines stay the C library's own in the module (funcadd.h would send them through
// the solver's AmplExports, and stdio1.h through the solver library's Printf), and the module
// reaches the solver's printing functions only through the AmplExports a call hands it.
#ifndef SU55_AMPL_AMPL_EXPORTS_H
#define SU55_AMPL_AMPL_EXPORTS_H

#ifndef NO_STDIO1
#define NO_STDIO1
#endif
#ifndef No_AE_redefs
#define No_AE_redefs
#endif
#include "funcadd.h"  // IWYU pragma: export

#endif  // SU55_AMPL_AMPL_EXPORTS_H
