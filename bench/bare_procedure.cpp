// A procedure that does nothing: the cost of calling through the procedure argument list and a
// pointer resolved at run time, with nothing behind it.
#include "su55/procedure_args.h"

extern "C" SU55_API void SU55BENCH_BARE(double*, std::int64_t*, double*, std::int64_t*,
                                        std::int64_t*, std::int64_t*, std::int64_t*, std::int64_t*,
                                        double*, std::int64_t*, double*, std::int64_t*,
                                        std::int64_t*, double*) {}
